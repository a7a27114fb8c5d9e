/*
 * Applies character formatting to a text edit from a popup menu. The constructor records the
 * edit's font and colours as the reference for "no formatting"; state() compares the cursor's
 * format with it to tick menu entries, and unticking a colour or resetting goes back to it.
 * Changes are merged into the current format, so properties a change does not mention are kept.
 */
#include "htmltextcontroller.h"

#include "htmltextmenu.h"

#include <QtGui/QCursor>
#include <QtGui/QTextCharFormat>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QFontDialog>
#include <QtWidgets/QTextEdit>

namespace {

// The brush a colour entry sets: one the user picks, or the editor's own when the entry
// is unchecked; false when the user cancels the pick.
bool pickBrush(bool checked, QBrush &chosen, const QBrush &initial)
{
    if (!checked) {
        chosen = initial;
        return true;
    }
    // The dialog opens on the last colour chosen. Cancelling returns an invalid colour, and the
    // earlier choice stays.
    const QColor color = QColorDialog::getColor(chosen.color());
    if (!color.isValid())
        return false;
    chosen = QBrush(color);
    return true;
}

} // namespace

HTMLTextController::HTMLTextController(QTextEdit *edit)
    : edit(edit)
    , baseFont(edit->font())
    , chosenFont(baseFont)
{
    const QTextCharFormat format = edit->currentCharFormat();
    initialBackground = chosenBackground = format.background();
    initialForeground = chosenForeground = format.foreground();
}

void HTMLTextController::setFont(const QFont &font)
{
    // Affects only later resets and the font dialog's starting font; text already in the edit is
    // not touched.
    baseFont = font;
}

QList<HTMLTextController::Format> HTMLTextController::state() const
{
    QList<Format> active;
    const QTextCharFormat format = edit->textCursor().charFormat();
    if (format.hasProperty(QTextFormat::FontWeight) && format.fontWeight() == QFont::Bold)
        active.append(Bold);
    if (format.fontItalic())
        active.append(Italic);
    if (format.fontUnderline())
        active.append(Underline);
    if (format.fontStrikeOut())
        active.append(StrikeOut);
    // A colour counts as set only when it differs from the one recorded at construction, so the
    // default colours leave the entries unticked.
    if (format.background() != initialBackground)
        active.append(BackgroundColor);
    if (format.foreground() != initialForeground)
        active.append(TextColor);
    return active;
}

void HTMLTextController::doMenu()
{
    auto *menu = new HTMLTextMenu;
    menu->setCheckedFormats(state());
    if (!cssString.isEmpty())
        menu->setStyleSheet(cssString);
    // exec() blocks until the menu closes and returns null if nothing was picked. The tick has
    // already flipped by then, so isChecked() is the state the user wants.
    QAction *chosen = menu->exec(QCursor::pos());
    if (chosen)
        applyFormat(Format(chosen->data().toInt()), chosen->isChecked());
    // The action belongs to the menu, so its data and tick are read before this.
    delete menu;
    if (chosen) {
        edit->activateWindow();
        edit->setFocus();
    }
}

void HTMLTextController::applyFormat(Format format, bool checked)
{
    // Starts empty and receives just the property being changed; picking Bold leaves italics and
    // colours alone.
    QTextCharFormat change;
    switch (format) {
    case Normal:
        resetFormat();
        return;
    case Bold:
        change.setFontWeight(checked ? QFont::Bold : QFont::Normal);
        break;
    case Italic:
        change.setFontItalic(checked);
        break;
    case Underline:
        change.setFontUnderline(checked);
        break;
    case StrikeOut:
        change.setFontStrikeOut(checked);
        break;
    case TextColor:
        if (!pickBrush(checked, chosenForeground, initialForeground))
            return;
        change.setForeground(chosenForeground);
        break;
    case BackgroundColor:
        if (!pickBrush(checked, chosenBackground, initialBackground))
            return;
        change.setBackground(chosenBackground);
        break;
    case Font: {
        bool ok = false;
        const QFont font = QFontDialog::getFont(&ok, baseFont);
        // Cancelling returns before the merge, as it does for the colours. The tick plays no part
        // for a font.
        if (!ok)
            return;
        chosenFont = font;
        change.setFont(chosenFont);
        break;
    }
    }
    edit->mergeCurrentCharFormat(change);
}

void HTMLTextController::resetFormat()
{
    QTextCharFormat plain;
    // The font goes first because it also sets weight, slant, underline and strike-out, which the
    // next lines then clear. Each is set explicitly, since a merge cannot remove a property that
    // is merely absent.
    plain.setFont(baseFont);
    plain.setFontWeight(QFont::Normal);
    plain.setFontItalic(false);
    plain.setFontUnderline(false);
    plain.setFontStrikeOut(false);
    plain.setBackground(initialBackground);
    plain.setForeground(initialForeground);
    edit->mergeCurrentCharFormat(plain);
}
