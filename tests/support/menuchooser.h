#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QMenu>

#include <functional>

namespace KivoraTest {

// Chooses an entry of the next menu that pops up over a window, the moment the menu shows.
// Any window the program opens meanwhile (a question, another chat) closes an open menu,
// so a test that looks for the menu a little later may find it gone.
//
//     KivoraTest::MenuChooser chooser(chatWindow, QStringLiteral("Send own public key"));
//     QTest::mouseClick(button, Qt::LeftButton);
//     QTRY_VERIFY(chooser.chosen());
class MenuChooser : public QObject {
public:
    // The entry is named by its text, '&' included; menus over other windows are let be.
    // Without a window (null) any menu is taken: the contact list's menus have no parent.
    MenuChooser(QWidget *over, const QString &entry, QObject *parent = nullptr);
    ~MenuChooser() override;

    // A menu showed and its entry was triggered.
    bool chosen() const { return chosen_; }
    // A menu showed, with or without the entry.
    bool shown() const { return shown_; }

    // The texts of the shown menu's entries, separators left out.
    QStringList offered;
    // Runs first, on the shown menu: to look at its entries or take its picture.
    std::function<void(QMenu *)> inspect;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isOver(const QWidget *menu) const;
    void choose(QMenu *menu);

    QPointer<QWidget> over_;
    bool anyMenu_ = false;
    QString entry_;
    bool shown_ = false;
    bool chosen_ = false;
};

} // namespace KivoraTest
