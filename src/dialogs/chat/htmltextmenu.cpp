/*
 * Fills a popup menu with formatting entries, each carrying its format number as action data.
 * HTMLTextController ticks the active ones through setCheckedFormats(), runs the menu and reads
 * the number back from the chosen action.
 */
#include "htmltextmenu.h"

HTMLTextMenu::HTMLTextMenu(QWidget *parent)
    : QMenu(parent)
{
    // QT_TR_NOOP only marks the strings for translation; tr() looks them up in the loop.
    const struct {
        const char *text;
        HTMLTextController::Format format;
    } entries[] = {
        { QT_TR_NOOP("Bold"), HTMLTextController::Bold },
        { QT_TR_NOOP("Italic"), HTMLTextController::Italic },
        { QT_TR_NOOP("Underline"), HTMLTextController::Underline },
        { QT_TR_NOOP("Strike Out"), HTMLTextController::StrikeOut },
        { QT_TR_NOOP("Text Color"), HTMLTextController::TextColor },
        { QT_TR_NOOP("Background Color"), HTMLTextController::BackgroundColor },
        { QT_TR_NOOP("Font"), HTMLTextController::Font },
    };
    for (const auto &entry : entries) {
        QAction *action = addAction(tr(entry.text));
        action->setData(int(entry.format));
        action->setCheckable(true);
    }
    addSeparator();
    // Not checkable, so the ticking below passes over it just as it does over the separator.
    addAction(tr("Reset"))->setData(int(HTMLTextController::Normal));
}

void HTMLTextMenu::setCheckedFormats(const QList<HTMLTextController::Format> &formats)
{
    for (QAction *action : actions()) {
        if (!action->isCheckable())
            continue;
        const auto format = HTMLTextController::Format(action->data().toInt());
        // Font is never ticked, as choosing it opens a dialog instead of switching something on or
        // off.
        action->setChecked(format != HTMLTextController::Font && formats.contains(format));
    }
}
