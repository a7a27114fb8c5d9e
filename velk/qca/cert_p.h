#pragma once

// Access to the OpenSSL objects behind certificates and keys, for the TLS contexts.

#include "qcacert.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace QCA {

class Certificate::Private : public QSharedData {
public:
    explicit Private(X509 *x)
        : x509(x)
    {
    }
    ~Private() { X509_free(x509); }
    X509 *x509;

    // Takes a new reference of the certificate.
    static Certificate wrap(X509 *x);
    static X509 *get(const Certificate &c) { return c.d ? c.d->x509 : nullptr; }
};

class CRL::Private : public QSharedData {
public:
    explicit Private(X509_CRL *c)
        : crl(c)
    {
    }
    ~Private() { X509_CRL_free(crl); }
    X509_CRL *crl;

    static CRL wrap(X509_CRL *c);
    static X509_CRL *get(const CRL &c) { return c.d ? c.d->crl : nullptr; }
};

class PrivateKey::Private : public QSharedData {
public:
    explicit Private(EVP_PKEY *k)
        : pkey(k)
    {
    }
    ~Private() { EVP_PKEY_free(pkey); }
    EVP_PKEY *pkey;

    static PrivateKey wrap(EVP_PKEY *k);
    static EVP_PKEY *get(const PrivateKey &k) { return k.d ? k.d->pkey : nullptr; }
};

// OpenSSL's verification result code as a QCA validity.
Validity validityFromX509Error(int code);
// The same for an error at a depth of the chain: an expired certificate above the leaf
// is an expired CA.
Validity validityFromX509Error(int code, int depth);

} // namespace QCA
