#include "testregistry.h"

#include "interfaces/kivplugin.h"

#include <QtCore/QFile>
#include <QtCore/QJsonObject>
#include <QtCore/QPluginLoader>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

namespace {

// The built-in default of "plugins.auto-load.<shortName>"; false when there is none.
bool loadedByDefault(const QString &shortName)
{
    QFile file(qEnvironmentVariable("KIVORA_SOURCE_DIR") + QStringLiteral("/resources/options/default.xml"));
    QDomDocument defaults;
    if (!file.open(QIODevice::ReadOnly) || !defaults.setContent(&file))
        return true;
    const QDomElement option = defaults.documentElement()
                                   .firstChildElement(QStringLiteral("plugins"))
                                   .firstChildElement(QStringLiteral("auto-load"))
                                   .firstChildElement(shortName);
    return option.text().trimmed() == QLatin1String("true");
}

} // namespace

// The plug-in host reads this metadata without running any plug-in code.
class PluginMetadataTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void metadataIsReadableWithoutLoading_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("iid");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("shortName");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QSize>("iconSize");

        QTest::newRow("tessel") << QStringLiteral("libtessel.so") << QStringLiteral("com.kiv.Tessel")
                                << QStringLiteral("Tessel") << QStringLiteral("omemo") << QStringLiteral("2.11")
                                << QSize(16, 10);
        QTest::newRow("sigilbox") << QStringLiteral("libsigilbox.so") << QStringLiteral("com.kivora.OpenPGP")
                                  << QStringLiteral("Sigilbox") << QStringLiteral("openpgp") << QStringLiteral("1.8")
                                  << QSize(16, 16);
        QTest::newRow("gridfleet") << QStringLiteral("libgridfleet.so") << QStringLiteral("com.kivora.BattleshipGame")
                                   << QStringLiteral("Gridfleet") << QStringLiteral("gridfleet")
                                   << QStringLiteral("0.0.2") << QSize(17, 16);
        QTest::newRow("trigrid") << QStringLiteral("libtrigrid.so") << QStringLiteral("com.kivora.NoughtsAndCrosses")
                                 << QStringLiteral("Trigrid") << QStringLiteral("noughtsandcrosses")
                                 << QStringLiteral("0.2.1") << QSize(16, 16);
    }

    void metadataIsReadableWithoutLoading()
    {
        QFETCH(QString, file);
        QFETCH(QString, iid);
        QFETCH(QString, className);
        QFETCH(QString, shortName);
        QFETCH(QString, version);
        QFETCH(QSize, iconSize);

        QPluginLoader loader(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/bin/plugins/") + file);
        const QJsonObject root = loader.metaData();
        QVERIFY2(!root.isEmpty(), qPrintable(loader.errorString()));
        QVERIFY(!loader.isLoaded());

        QCOMPARE(root.value(QStringLiteral("IID")).toString(), iid);
        QCOMPARE(root.value(QStringLiteral("className")).toString(), className);

        const QJsonObject meta = root.value(QStringLiteral("MetaData")).toObject();
        QCOMPARE(meta.value(QStringLiteral("shortname")).toString(), shortName);
        QCOMPARE(meta.value(QStringLiteral("version")).toString(), version);
        QVERIFY(meta.value(QStringLiteral("priority")).isDouble());
        QCOMPARE(meta.value(QStringLiteral("priority")).toInt(), 2);
        for (const char *key : { "name", "description", "vendor" })
            QVERIFY2(!meta.value(QLatin1String(key)).toString().isEmpty(), key);

        const QString icon = meta.value(QStringLiteral("icon")).toString();
        QVERIFY(icon.startsWith(QLatin1String("base64:")));
        const QImage image = QImage::fromData(QByteArray::fromBase64(icon.mid(7).toLatin1()), "PNG");
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), iconSize);
    }

    // What the defaults load at start must be a plug-in the host can run; a file that
    // only carries metadata is left off.
    void defaultsLoadOnlyWorkingPlugins_data() { metadataIsReadableWithoutLoading_data(); }

    void defaultsLoadOnlyWorkingPlugins()
    {
        QFETCH(QString, file);
        QFETCH(QString, shortName);
        QPluginLoader loader(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/bin/plugins/") + file);
        QObject *root = loader.instance();
        QVERIFY2(root, qPrintable(loader.errorString()));
        if (!qobject_cast<KivPlugin *>(root))
            QVERIFY2(!loadedByDefault(shortName), qPrintable(shortName + QStringLiteral(" is loaded at start")));
        loader.unload();
    }
};

KIVORA_TEST(PluginMetadataTest)
#include "tst_pluginmetadata.moc"
