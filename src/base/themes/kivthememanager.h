#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>

class KivThemeProvider;

// Holds the theme providers by type name and loads every provider's current theme at
// start-up. It does not own the providers.
class KivThemeManager : public QObject {
    Q_OBJECT

public:
    class Private;

    explicit KivThemeManager(QObject *parent = nullptr);
    ~KivThemeManager() override;

    void registerProvider(KivThemeProvider *provider, bool required);
    // The caller deletes the provider it gets back.
    KivThemeProvider *unregisterProvider(const QString &type);
    KivThemeProvider *provider(const QString &type) const;
    QList<KivThemeProvider *> providers() const;

    // A LoadRestult: LoadSuccess or LoadFailure when decided at once; LoadInProgress, and
    // later exactly one of currentLoadSuccess and currentLoadFailed, otherwise.
    int loadAll();
    // The same for the program's start: a provider may only check its current theme is
    // there and load it when first asked (see KivThemeProvider::prepareCurrent).
    int prepareAll();
    QString failedType() const;

signals:
    void currentLoadSuccess();
    void currentLoadFailed();

private:
    int startAll(bool prepareOnly);

    Private *d;
};
