/*
 * An empty dialog: the constructor sets only its translated window title.
 */
#include "sendbuttontemplateseditor.h"

SendButtonTemplatesEditor::SendButtonTemplatesEditor(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Message Templates"));
}
