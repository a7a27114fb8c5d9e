#pragma once

#include "accountenvironment.h"
#include "kivcontactlist.h"
#include "modaldriver.h"
#include "proxyeditorwidgets.h"
#include "proxymanager.h"

// A contact list with no program around it, as the account dialogs need it, and the proxy
// profiles with the editors the program hands them: the test's, else a manager of its own.
struct TestController : AccountEnvironment {
    explicit TestController(ProxyManager *given = nullptr)
        : proxies(given ? given : &ownProxies)
        , list(new KivContactList(this))
    {
        ProxyEditorWidgets::install(proxies);
    }
    ~TestController() override { delete list; }

    ProxyManager *proxyManager() const override { return proxies; }

    ProxyManager ownProxies;
    ProxyManager *proxies;
    KivContactList *list;
};

// Answers every modal message box as it appears: the button whose text matches the
// next scripted answer (the default button when none is scripted), and remembers the
// texts it saw. Other modal windows go to the handler.
struct BoxAnswerer : KivoraTest::ModalDriver {
    BoxAnswerer() { answerBoxes = true; }
};
