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
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("iconSize");

        // Each is listed by what it does, and carries the version of the program it ships with.
        QTest::newRow("tessel") << QStringLiteral("libtessel.so") << QStringLiteral("com.kiv.Tessel")
                                << QStringLiteral("Tessel") << QStringLiteral("omemo") << QStringLiteral("OMEMO")
                                << QSize(16, 10);
        QTest::newRow("sigilbox") << QStringLiteral("libsigilbox.so") << QStringLiteral("com.kivora.OpenPGP")
                                  << QStringLiteral("Sigilbox") << QStringLiteral("openpgp")
                                  << QStringLiteral("OpenPGP") << QSize(16, 16);
        QTest::newRow("gridfleet") << QStringLiteral("libgridfleet.so") << QStringLiteral("com.kivora.BattleshipGame")
                                   << QStringLiteral("Gridfleet") << QStringLiteral("gridfleet")
                                   << QStringLiteral("Battleship") << QSize(17, 16);
        QTest::newRow("trigrid") << QStringLiteral("libtrigrid.so") << QStringLiteral("com.kivora.NoughtsAndCrosses")
                                 << QStringLiteral("Trigrid") << QStringLiteral("noughtsandcrosses")
                                 << QStringLiteral("Noughts and Crosses") << QSize(16, 16);
    }

    void metadataIsReadableWithoutLoading()
    {
        QFETCH(QString, file);
        QFETCH(QString, iid);
        QFETCH(QString, className);
        QFETCH(QString, shortName);
        QFETCH(QString, name);
        QFETCH(QSize, iconSize);

        QPluginLoader loader(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/bin/plugins/") + file);
        const QJsonObject root = loader.metaData();
        QVERIFY2(!root.isEmpty(), qPrintable(loader.errorString()));
        QVERIFY(!loader.isLoaded());

        QCOMPARE(root.value(QStringLiteral("IID")).toString(), iid);
        QCOMPARE(root.value(QStringLiteral("className")).toString(), className);

        const QJsonObject meta = root.value(QStringLiteral("MetaData")).toObject();
        QCOMPARE(meta.value(QStringLiteral("shortname")).toString(), shortName);
        QCOMPARE(meta.value(QStringLiteral("name")).toString(), name);
        QCOMPARE(meta.value(QStringLiteral("version")).toString(), QStringLiteral(KIVORA_PROGRAM_VERSION));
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
        QFETCH(QString, name);
        QPluginLoader loader(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/bin/plugins/") + file);
        QObject *root = loader.instance();
        QVERIFY2(root, qPrintable(loader.errorString()));
        if (auto *plugin = qobject_cast<KivPlugin *>(root)) {
            // Loaded, a plug-in is listed under the name it gives itself.
            QCOMPARE(plugin->displayName(), name);
        } else {
            QVERIFY2(!loadedByDefault(shortName), qPrintable(shortName + QStringLiteral(" is loaded at start")));
        }
        loader.unload();
    }
};

KIVORA_TEST(PluginMetadataTest)
#include "tst_pluginmetadata.moc"
