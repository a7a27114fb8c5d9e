#pragma once

#include <QtCrypto>

// The certificate authorities the program trusts: every PEM file in its certificate
// folders. Accounts and one-off connections (registration, password change) share them.
QCA::CertificateCollection programTrustedCertificates();
