#pragma once

#include "kivcontactlist.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <functional>

// A contact list with no program around it, as the account dialogs need it.
struct TestController {
    TestController()
        : list(new KivContactList(nullptr))
    {
    }
    ~TestController() { delete list; }

    KivContactList *list;
};

// Answers every modal message box as it appears: the button whose text matches the
// next scripted answer (the default button when none is scripted), and remembers the
// texts it saw. Other modal windows go to the handler.
class BoxAnswerer : public QObject {
public:
    BoxAnswerer()
    {
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, this, &BoxAnswerer::look);
        timer.start();
    }

    QStringList texts;
    QStringList titles;
    QStringList answers;
    std::function<bool(QWidget *)> otherModal;

    bool saw(const QString &part) const
    {
        for (const QString &text : texts) {
            if (text.contains(part))
                return true;
        }
        return false;
    }

private:
    void look()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == handled)
            return;
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box) {
            // Run outside this timer's slot, so boxes the handler opens are answered too.
            if (otherModal && modal != pending) {
                pending = modal;
                QTimer::singleShot(0, this, [this, modal = QPointer<QWidget>(modal)] {
                    if (modal && otherModal(modal))
                        handled = modal;
                    pending = nullptr;
                });
            }
            return;
        }
        handled = box;
        texts += box->text();
        titles += box->windowTitle();
        const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
        QAbstractButton *chosen = box->defaultButton();
        for (QAbstractButton *button : box->buttons()) {
            if (!answer.isEmpty() && button->text().remove(QLatin1Char('&')) == answer)
                chosen = button;
        }
        if (!chosen)
            chosen = box->buttons().value(0);
        QTimer::singleShot(0, chosen, &QAbstractButton::click);
    }

    QTimer timer;
    QPointer<QWidget> handled;
    QPointer<QWidget> pending;
};
