#pragma once

#include <QtWidgets/QMenu>

// The send button's menu of message templates, shared by all chat windows. For now it
// only keeps whether pasting and sending at once is offered.
class SendButtonTemplatesMenu : public QMenu {
    Q_OBJECT

public:
    explicit SendButtonTemplatesMenu(QWidget *parent = nullptr);

    void setPasteAndSendAllowed(bool allowed);
    bool pasteAndSendAllowed() const;

public slots:
    void update();

private:
    bool pasteAndSend = false;
};
