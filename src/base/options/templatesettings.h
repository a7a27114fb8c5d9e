#pragma once

#include "optionsettings.h"

#include <QtCore/QStringList>

// The message templates of the send button's menu, and how that menu behaves.
class TemplateSettings : public OptionSettings {
    Q_OBJECT

public:
    explicit TemplateSettings(OptionsTree *options, QObject *parent = nullptr);

    // One path per leaf: folder names and the text joined with "/", a backslash escaping
    // "/" and itself, "\-" for a separator.
    QStringList templates() const;
    void setTemplates(const QStringList &templates);
    // A chosen template is pasted into the editor instead of sent.
    bool onlyPastes() const;
    void setOnlyPastes(bool on);
    bool pasteAndSendDisabled() const;
    // The chat windows' style sheet, which the menu and the editor take.
    QString styleSheet() const;
};
