// TLS for TDS 7.x with OpenSSL: the handshake travels inside PRELOGIN packets; afterwards the TLS
// records go over the socket directly, carrying the TDS packets. With login-only encryption the
// connection leaves TLS again after the LOGIN7 message.
#pragma once

#include "tds/Stream.h"

#include <memory>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct bio_st BIO;

namespace tds {

// The server's certificate and key, loaded once and shared by every connection.
class TlsContext
{
public:
    // nullptr with a reason when the files cannot be read or do not belong together.
    static std::shared_ptr<TlsContext> load(const std::string& certFile, const std::string& keyFile,
                                            std::string& error);
    ~TlsContext();
    SSL_CTX* get() const { return m_ctx; }

private:
    SSL_CTX* m_ctx = nullptr;
};

class TlsStream : public Stream
{
public:
    TlsStream(const TlsContext& context, SocketStream& raw);
    ~TlsStream() override;
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    // Runs the server side of the handshake wrapped in PRELOGIN packets; false with a reason.
    bool handshake(uint16_t spid, std::string& error);

    bool readExact(char* out, size_t n) override;
    bool writeAll(const char* data, size_t n) override;
    bool readable() override;
    bool buffered() const override;

private:
    bool flushOutput(bool wrapped, uint16_t spid);
    bool feedInput(); // reads raw bytes into the TLS engine

    SSL* m_ssl = nullptr;
    BIO* m_in = nullptr;  // what the peer sent, for the engine (owned by m_ssl)
    BIO* m_out = nullptr; // what the engine wrote, for the peer (owned by m_ssl)
    SocketStream& m_raw;
};

// Makes a self-signed certificate (RSA 2048, SHA-256, ten years, for localhost and the host's name)
// and its key as PEM files; the key file is readable by its owner only.
bool makeSelfSignedCertificate(const std::string& certFile, const std::string& keyFile, std::string& error);

} // namespace tds
