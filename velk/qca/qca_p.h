#pragma once

// Library internals shared by the sources of velk/qca; not installed, not for users.

#include "qca.h"

namespace QCA {

// A new context of the given feature from the named provider, or from the first
// provider (by priority, the built-in one last) that offers it. Null when none does.
Provider::Context *getContext(const QString &type, const QString &provider = QString());

// The provider that would serve a feature, without making a context.
Provider *providerForFeature(const QString &type, const QString &provider = QString());

// For TLS and SASL: each encoded chunk handed out, with the plain bytes it carries, in the
// order written. Consumes what the network reports written and returns its plain bytes.
int plainBytesWritten(QList<QPair<qint64, int>> &written, qint64 encryptedBytes);

// The providers compiled into the library.
Provider *createDefaultProvider();
Provider *createOsslProvider();
Provider *createGnupgProvider();

} // namespace QCA
