#include "trustedcertificates.h"

#include "programdirs.h"

#include <QtCore/QDir>

QCA::CertificateCollection programTrustedCertificates()
{
    QCA::CertificateCollection collection;
    for (const QString &dirPath : ProgramInfo::certDirs()) {
        const QDir dir(dirPath);
        for (const QString &name : dir.entryList({ QStringLiteral("*.pem"), QStringLiteral("*.crt") }, QDir::Files)) {
            const QCA::Certificate cert = QCA::Certificate::fromPEMFile(dir.filePath(name));
            if (!cert.isNull())
                collection.addCertificate(cert);
        }
    }
    return collection;
}
