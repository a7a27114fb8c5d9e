#pragma once

#include "tabbablewidget.h"

#include <QtCore/QPointer>

#include <memory>

class SendButtonTemplatesEditor;
class TemplateSettings;

// The templates menu and its editor that the chat windows share: made for the first
// tabbable window, deleted with the last.
class SendButtonTemplates : public TabbableTemplates {
public:
    // The factory the chat windows hand to their tabbable base.
    static std::unique_ptr<TabbableTemplates> create();

    SendButtonTemplates();
    ~SendButtonTemplates() override;

    SendButtonTemplatesMenu *menu() const override;
    void showEditor() override;

private:
    std::unique_ptr<TemplateSettings> settings;
    SendButtonTemplatesMenu *templatesMenu = nullptr;
    QPointer<SendButtonTemplatesEditor> editor;
};
