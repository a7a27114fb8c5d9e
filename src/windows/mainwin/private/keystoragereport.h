#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>

class QTextEdit;

namespace QCA {
class KeyStore;
class KeyStoreManager;
} // namespace QCA

// The text of the key storage window: every key store the security plug-ins offer, with
// the keys and certificates in it, or a plain word when there are none. The stores are
// looked up in the background and the text follows them.
class KeyStorageReport : public QObject {
    Q_OBJECT

public:
    // Writes into the text field, and goes with it.
    explicit KeyStorageReport(QTextEdit *target);

    // The text as it stands.
    QString text() const;
    bool isSearching() const;

signals:
    void changed();

private:
    void storeAvailable(const QString &id);
    void render();

    QTextEdit *target_;
    QCA::KeyStoreManager *manager_;
    QList<QCA::KeyStore *> stores_;
    bool searching_ = true;
};
