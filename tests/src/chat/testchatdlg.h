/*
 * A concrete chat window for the tests: it supplies the widgets that the dialog base asks for and
 * gives test code the send action, the pending count and the record of the view's calls.
 * createWidgets has to run before the accessors are used, because view and proxy are null until
 * then.
 */
#pragma once

#include "chatdlg.h"
#include "chatedit.h"
#include "chateditproxy.h"
#include "chatsplitter.h"
#include "recordingchatview.h"

#include <QtWidgets/QVBoxLayout>

// The least window over the chat dialog base: the recording view above the editor.
class TestChatDlg : public ChatDlg {
    Q_OBJECT

public:
    TestChatDlg(const XMPP::Jid &jid, KivAccount *account)
        : ChatDlg(jid, account, nullptr)
    {
    }

    ChatView *chatView() const override { return view; }
    ChatEdit *chatEdit() const override { return proxy->chatEdit(); }
    ChatViewRecord &record() const { return recordOf(view); }
    QAction *sendAction() const { return actSend; }
    int pending() const { return pendingCount; }
    bool encryptionOn = false;

protected:
    void createWidgets() override
    {
        auto *layout = new QVBoxLayout(this);
        splitter = new ChatSplitter(this);
        view = new ChatView(splitter);
        proxy = new ChatEditProxy(splitter);
        splitter->addWidget(view);
        splitter->addWidget(proxy);
        layout->addWidget(splitter);
        // The connection comes after the proxy's construction, so an editor that the proxy made
        // inside its constructor would not be announced here.
        connect(proxy, &ChatEditProxy::textEditCreated, this, &TestChatDlg::chatEditCreated);
    }
    void appendSystemMessage(const QString &text) override
    {
        appendEntry(ChatViewEntry::fromPlainText(text, ChatViewEntry::System));
    }
    void updateAvatar() override { }
    bool isEncryptionEnabled() const override { return encryptionOn; }

private:
    ChatSplitter *splitter = nullptr;
    ChatView *view = nullptr;
    ChatEditProxy *proxy = nullptr;
};
