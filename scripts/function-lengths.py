#!/usr/bin/env python3
"""Lists the longest C++ functions of a tree, longest first: lines from the
function's head to its closing brace. A tool for clean-ups, not a check.

    scripts/function-lengths.py [--top N] [--over LINES] [folder ...]   (default: src)
"""
import argparse
import pathlib
import re
import sys

SCOPE_HEAD = re.compile(r'^\s*(?:template\s*<.*>\s*)?(?:namespace|class|struct|union|enum|extern\s+"C")\b')


def blank_out(text):
    """Returns the text with comments, strings and character literals replaced
    by spaces, line breaks kept, so braces and lines can be counted."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i))
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            k = text.find('(', i + 2)
            delim = ')' + text[i + 2:k] + '"'
            j = text.find(delim, k)
            j = n if j < 0 else j + len(delim)
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c in '"\'':
            if c == "'" and i > 0 and text[i - 1].isalnum():  # digit separator 1'000
                out.append(' ')
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            j = min(j + 1, n)
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def functions(path):
    text = blank_out(path.read_text(encoding='utf-8', errors='replace'))
    # Remove preprocessor lines (keeping line breaks).
    text = re.sub(r'(?m)^[ \t]*#.*(?:\\\n.*)*$', lambda m: re.sub(r'[^\n]', ' ', m.group(0)), text)
    stack = []  # one entry per open brace: 'scope', 'func' or 'other'
    head_start = 0
    line = 1
    func_start = None
    func_name = None
    for i, c in enumerate(text):
        if c == '\n':
            line += 1
        inside_function = any(kind == 'func' for kind, _ in stack)
        if c in ';':
            if not inside_function:
                head_start = i + 1
        elif c == '{':
            if inside_function:
                stack.append(('other', None))
                continue
            head = text[head_start:i]
            flat = ' '.join(head.split())
            if SCOPE_HEAD.match(flat) and '(' not in flat.split('{')[0].split(':')[0]:
                stack.append(('scope', None))
            elif '(' in flat and not re.search(r'=\s*$', flat) and not re.match(r'^[^(]*=', flat):
                name = re.findall(r'([~\w:<>]+)\s*\(', flat)
                first_line = line - head.lstrip().count('\n')
                stack.append(('func', (first_line, name[0] if name else '?')))
            else:
                stack.append(('other', None))
            head_start = i + 1
        elif c == '}':
            if not stack:
                continue
            kind, info = stack.pop()
            if kind == 'func':
                yield info[1], info[0], line
            if not any(kind == 'func' for kind, _ in stack):
                head_start = i + 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--top', type=int, default=20)
    parser.add_argument('--over', type=int, default=0, help='only functions longer than this')
    parser.add_argument('folders', nargs='*', default=['src'])
    args = parser.parse_args()
    found = []
    for folder in args.folders:
        for path in sorted(pathlib.Path(folder).rglob('*')):
            if path.suffix in ('.cpp', '.h', '.hpp', '.cc'):
                for name, first, last in functions(path):
                    found.append((last - first + 1, f'{path}:{first}', name))
    found.sort(reverse=True)
    for length, where, name in found[: args.top]:
        if length > args.over:
            print(f'{length:5} {where} {name}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
