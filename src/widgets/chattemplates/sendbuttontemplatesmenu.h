#pragma once

#include <QtCore/QHash>
#include <QtWidgets/QMenu>

#include <memory>

class TemplateSettings;

// The send button's menu of message templates, shared by all chat windows. The templates
// are stored as one path per leaf in "options.ui.chat.templates": folder names and the
// text joined with "/", a backslash escaping "/" and itself, "\-" for a separator.
class SendButtonTemplatesMenu : public QMenu {
    Q_OBJECT

public:
    // Without settings the menu reads the process-wide options.
    explicit SendButtonTemplatesMenu(QWidget *parent = nullptr, TemplateSettings *settings = nullptr);
    ~SendButtonTemplatesMenu() override;

    void setPasteAndSendAllowed(bool allowed);
    bool pasteAndSendAllowed() const;

    // The components of one stored string; folders trimmed, empty components dropped.
    static QStringList splitTemplate(const QString &stored);
    // The text a component shows and hands over.
    static QString unescapeTemplate(const QString &component);
    // The stored form of a text as one component.
    static QString escapeTemplate(const QString &text);
    static QString separatorComponent();
    // How many leading components of a stored string name a folder already built, and that
    // folder; 0 and null when none is. Folders are looked up by their components joined.
    template<typename Folder>
    static int deepestBuiltFolder(
        const QHash<QString, Folder *> &folders, const QStringList &components, Folder **found)
    {
        for (int depth = int(components.size()) - 1; depth > 0; --depth) {
            if (Folder *folder = folders.value(folderKey(components, depth))) {
                *found = folder;
                return depth;
            }
        }
        return 0;
    }
    static QString folderKey(const QStringList &components, int depth);

signals:
    void doPasteAndSend();
    void doEditTemplates();
    void doTemplateText(const QString &text);

public slots:
    void update();
    void clickOnlyPaste();
    void optionChanged(const QString &option);

private:
    void updatePasteAndSendVisibility();

    std::unique_ptr<TemplateSettings> ownSettings;
    TemplateSettings *settings;
    bool pasteAndSend = false;
    QAction *pasteAndSendAction = nullptr;
    QAction *onlyPasteAction = nullptr;
};
