/*
 * Loads the server's certificate and key into an OpenSSL context and runs TLS over two memory
 * BIOs, so this code decides how encrypted bytes reach the socket. During handshake they are
 * wrapped in PRELOGIN packets; afterwards they are written raw. TlsStream pulls raw bytes into
 * m_in only when the engine asks for more input, and it drains m_out after each engine call.
 * makeSelfSignedCertificate creates a fresh key and certificate pair on disk.
 */
#include "tds/Tls.h"

#include "tds/Packet.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace tds {

namespace {

// Reports only the oldest queued OpenSSL error and clears the queue, so stale errors do not leak
// into later messages.
std::string sslError(const std::string& what)
{
    const unsigned long e = ERR_get_error();
    char buf[256] = "";
    if (e)
        ERR_error_string_n(e, buf, sizeof buf);
    ERR_clear_error();
    return what + (e ? std::string(": ") + buf : std::string());
}

} // namespace

std::shared_ptr<TlsContext> TlsContext::load(const std::string& certFile, const std::string& keyFile,
                                             std::string& error)
{
    auto c = std::shared_ptr<TlsContext>(new TlsContext());
    c->m_ctx = SSL_CTX_new(TLS_server_method());
    if (!c->m_ctx) {
        error = sslError("cannot make a TLS context");
        return nullptr;
    }
    // TDS 7.x clients speak TLS 1.2 at most inside the login, and a session ticket sent after the
    // handshake would arrive where a client that encrypts only its login expects none.
    SSL_CTX_set_min_proto_version(c->m_ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(c->m_ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(c->m_ctx, SSL_OP_NO_TICKET);
    SSL_CTX_set_session_cache_mode(c->m_ctx, SSL_SESS_CACHE_OFF);
    // On every failure return, c is released and ~TlsContext frees the half-built context.
    if (SSL_CTX_use_certificate_chain_file(c->m_ctx, certFile.c_str()) != 1) {
        error = sslError("cannot read the certificate " + certFile);
        return nullptr;
    }
    // check_private_key also fails when the key does not match the certificate.
    if (SSL_CTX_use_PrivateKey_file(c->m_ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(c->m_ctx) != 1) {
        error = sslError("cannot read the key " + keyFile + " of the certificate");
        return nullptr;
    }
    return c;
}

TlsContext::~TlsContext()
{
    SSL_CTX_free(m_ctx);
}

TlsStream::TlsStream(const TlsContext& context, SocketStream& raw) : m_raw(raw)
{
    // SSL_set_bio hands both BIOs to m_ssl, so SSL_free in the destructor frees them too.
    m_ssl = SSL_new(context.get());
    m_in = BIO_new(BIO_s_mem());
    m_out = BIO_new(BIO_s_mem());
    // An empty input BIO then reports "retry" rather than end of file, so the engine answers
    // SSL_ERROR_WANT_READ, which prompts the callers to feed more raw bytes.
    BIO_set_mem_eof_return(m_in, -1);
    SSL_set_bio(m_ssl, m_in, m_out);
    SSL_set_accept_state(m_ssl);
}

TlsStream::~TlsStream()
{
    SSL_free(m_ssl);
}

// Copies the pending output before BIO_reset, which discards it. Nothing pending counts as
// success; wrapped output goes out as PRELOGIN packets of the default size carrying spid.
bool TlsStream::flushOutput(bool wrapped, uint16_t spid)
{
    char* data = nullptr;
    const long n = BIO_get_mem_data(m_out, &data);
    if (n <= 0)
        return true;
    const std::string bytes(data, static_cast<size_t>(n));
    (void)BIO_reset(m_out);
    if (wrapped) {
        const std::string packets = packetize(kPrelogin, bytes, kDefaultPacketSize, spid);
        return m_raw.writeAll(packets.data(), packets.size());
    }
    return m_raw.writeAll(bytes.data(), bytes.size());
}

bool TlsStream::handshake(uint16_t spid, std::string& error)
{
    // Each round runs the engine and sends its output before checking the result, so an alert also
    // reaches the client; the number of rounds is capped at 16.
    for (int rounds = 0; rounds < 16; ++rounds) {
        const int r = SSL_do_handshake(m_ssl);
        if (!flushOutput(true, spid)) {
            error = "the client went away during the TLS handshake";
            return false;
        }
        if (r == 1)
            return true;
        // Any outcome other than "needs more input" ends the handshake.
        if (SSL_get_error(m_ssl, r) != SSL_ERROR_WANT_READ) {
            error = sslError("the TLS handshake failed");
            return false;
        }
        Message m;
        if (readMessage(m_raw, m, 64 * 1024) != ReadResult::Ok || m.type != kPrelogin) {
            error = "the client sent no TLS handshake in its PRELOGIN packets";
            return false;
        }
        BIO_write(m_in, m.payload.data(), static_cast<int>(m.payload.size()));
    }
    error = "the TLS handshake did not end";
    return false;
}

// readSome giving 0 (closed or failed socket) ends reading.
bool TlsStream::feedInput()
{
    char buf[16384];
    const size_t n = m_raw.readSome(buf, sizeof buf);
    if (n == 0)
        return false;
    BIO_write(m_in, buf, static_cast<int>(n));
    return true;
}

// Loops until n bytes arrive, with each SSL_read capped at 1<<30 to fit an int. On WANT_READ,
// pending output is flushed before more raw bytes are read; any other error, including a clean
// shutdown, fails.
bool TlsStream::readExact(char* out, size_t n)
{
    while (n > 0) {
        const int r = SSL_read(m_ssl, out, static_cast<int>(std::min<size_t>(n, 1 << 30)));
        if (r > 0) {
            out += r;
            n -= static_cast<size_t>(r);
            continue;
        }
        const int e = SSL_get_error(m_ssl, r);
        if (e == SSL_ERROR_WANT_READ) {
            if (!flushOutput(false, 0) || !feedInput())
                return false;
            continue;
        }
        ERR_clear_error();
        return false;
    }
    return true;
}

// Chunks of 16384 bytes, the largest TLS record payload; each record is flushed at once so the
// bytes reach the socket in order.
bool TlsStream::writeAll(const char* data, size_t n)
{
    while (n > 0) {
        const int chunk = static_cast<int>(std::min<size_t>(n, 16384));
        const int r = SSL_write(m_ssl, data, chunk);
        if (r <= 0) {
            ERR_clear_error();
            return false;
        }
        if (!flushOutput(false, 0))
            return false;
        data += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool TlsStream::readable()
{
    return buffered() || m_raw.readable();
}

// Bytes may wait decrypted in the engine, encrypted in m_in or unread in the socket's buffer.
bool TlsStream::buffered() const
{
    return SSL_pending(m_ssl) > 0 || BIO_ctrl_pending(m_in) > 0 || m_raw.buffered();
}

// Every step ANDs into ok, so later steps still run after a failure but the result is false; the
// key and certificate are freed on every path.
bool makeSelfSignedCertificate(const std::string& certFile, const std::string& keyFile, std::string& error)
{
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = X509_new();
    bool ok = key && cert;
    if (ok) {
        // Version 2 means X.509 v3, since the field counts from zero.
        X509_set_version(cert, 2);
        unsigned char serial[16];
        FILE* r = std::fopen("/dev/urandom", "rb");
        if (!r || std::fread(serial, 1, sizeof serial, r) != sizeof serial)
            ok = false;
        if (r)
            std::fclose(r);
        // Clearing the top bit keeps the random 128-bit serial a positive ASN.1 INTEGER.
        serial[0] &= 0x7F;
        BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
        ok = ok && bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
        BN_free(bn);
        // Valid from one hour back, which tolerates clock skew, for 10 × 366 days.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 10L * 366 * 24 * 3600);
        X509_set_pubkey(cert, key);
        // The buffer is zero-filled and gethostname gets one byte less, so the name stays
        // terminated even when truncated.
        char host[256] = "localhost";
        gethostname(host, sizeof host - 1);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(host), -1,
                                   -1, 0);
        // Issuer equals subject: the certificate signs itself.
        X509_set_issuer_name(cert, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        const std::string san = std::string("DNS:localhost,IP:127.0.0.1,IP:::1,DNS:") + host;
        for (const auto& [nid, value] : {std::pair<int, std::string>{NID_subject_alt_name, san},
                                         {NID_basic_constraints, "critical,CA:FALSE"},
                                         {NID_ext_key_usage, "serverAuth"}}) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
            ok = ok && ext && X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        }
        ok = ok && X509_sign(cert, key, EVP_sha256()) > 0;
    }
    if (ok) {
        // Mode 0600 applies when the file is created; O_NOFOLLOW refuses a symlink at the path. If
        // fdopen fails, the raw descriptor is closed instead.
        const int fd = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        FILE* k = fd >= 0 ? fdopen(fd, "w") : nullptr;
        ok = k && PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        if (k)
            ok = std::fclose(k) == 0 && ok;
        else if (fd >= 0)
            ::close(fd);
        // The certificate is written only after the key succeeded, with default permissions.
        FILE* c = ok ? std::fopen(certFile.c_str(), "w") : nullptr;
        ok = ok && c && PEM_write_X509(c, cert) == 1;
        if (c)
            ok = std::fclose(c) == 0 && ok;
    }
    if (!ok)
        error = sslError("cannot make the server's certificate " + certFile);
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

} // namespace tds
