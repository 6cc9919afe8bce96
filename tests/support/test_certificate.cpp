#include "support/test_certificate.h"

#include <QHostAddress>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

// Made with the library rather than the openssl command: QProcess starts its child sharing this
// process's memory until it execs (clone with CLONE_VM), which ThreadSanitizer cannot follow, and
// a key and a certificate take a few milliseconds here against a process start per fixture.

namespace tarvik::testing {

namespace {

template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;
using File = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using Number = std::unique_ptr<BIGNUM, Deleter<BN_free>>;

[[noreturn]] void fail(const std::string& what) {
    const unsigned long code = ERR_get_error();
    std::string why = what;
    if (code != 0) {
        char text[256] = {};
        ERR_error_string_n(code, text, sizeof text);
        why += ": ";
        why += text;
    }
    ERR_clear_error();
    throw std::runtime_error("test certificate: " + why);
}

void check(int ok, const std::string& what) {
    if (ok != 1) {
        fail(what);
    }
}

void addExtension(X509* cert, X509V3_CTX& context, int nid, const std::string& value) {
    const Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
    if (!extension) {
        fail("extension " + value);
    }
    check(X509_add_ext(cert, extension.get(), -1), "add extension " + value);
}

std::string subjectAltNames(const QStringList& hosts) {
    QStringList names;
    for (const QString& host : hosts) {
        const bool isAddress = !QHostAddress(host).isNull();
        names << (isAddress ? QStringLiteral("IP:") : QStringLiteral("DNS:")) + host;
    }
    return names.join(',').toStdString();
}

Certificate selfSigned(EVP_PKEY* key, const QStringList& hosts) {
    Certificate cert(X509_new());
    if (!cert) {
        fail("X509_new");
    }
    check(X509_set_version(cert.get(), X509_VERSION_3), "version");
    unsigned char serial[8];
    check(RAND_bytes(serial, sizeof serial), "serial");
    serial[0] &= 0x7f;  // a positive number
    const Number number(BN_bin2bn(serial, sizeof serial, nullptr));
    const bool serialSet =
        number && BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(cert.get())) != nullptr;
    if (!serialSet) {
        fail("serial number");
    }
    // A minute of slack against a clock that a test moves.
    if (X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60) == nullptr ||
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2L * 24 * 3600) == nullptr) {
        fail("validity");
    }
    X509_NAME* name = X509_get_subject_name(cert.get());
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>("tarvik-standin"), -1,
                                     -1, 0),
          "subject");
    check(X509_set_issuer_name(cert.get(), name), "issuer");
    check(X509_set_pubkey(cert.get(), key), "public key");

    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
    addExtension(cert.get(), context, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), context, NID_subject_key_identifier, "hash");
    addExtension(cert.get(), context, NID_authority_key_identifier, "keyid:always");
    if (!hosts.isEmpty()) {
        addExtension(cert.get(), context, NID_subject_alt_name, subjectAltNames(hosts));
    }
    if (X509_sign(cert.get(), key, EVP_sha256()) == 0) {
        fail("sign");
    }
    return cert;
}

File openForWriting(const QString& path) {
    File file(BIO_new_file(path.toStdString().c_str(), "w"));
    if (!file) {
        fail("cannot write " + path.toStdString());
    }
    return file;
}

}  // namespace

TestCertificate TestCertificate::make(const QString& directory, const QStringList& hosts) {
    TestCertificate made{directory + QStringLiteral("/cert.pem"),
                         directory + QStringLiteral("/key.pem")};
    const Key key(EVP_EC_gen("prime256v1"));
    if (!key) {
        fail("EC key");
    }
    const Certificate cert = selfSigned(key.get(), hosts);
    {
        const File keyFile = openForWriting(made.keyFile);
        check(PEM_write_bio_PrivateKey(keyFile.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                       nullptr),
              "write key");
    }
    const File certFile = openForWriting(made.certFile);
    check(PEM_write_bio_X509(certFile.get(), cert.get()), "write certificate");
    return made;
}

}  // namespace tarvik::testing
