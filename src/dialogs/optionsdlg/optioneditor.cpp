/*
 * Edits a single option as a line of text plus a type choice and writes it to the shared
 * KivOptions. The constructor turns the value into text and selects its type; finished() checks
 * the name, converts the text back and stores it. The dialog shows itself and deletes itself on
 * close.
 */
#include "optioneditor.h"

#include "kivoptions.h"
#include "optionseditorhelpers.h"

#include <QtCore/QSize>
#include <QtCore/QTimer>
#include <QtGui/QColor>
#include <QtGui/QKeySequence>
#include <QtWidgets/QMessageBox>

namespace {

// The position here is the combo box row and the case number in finished(), and the text must
// equal QVariant's type name. A further type needs an entry and a case.
const QStringList typeNames { QStringLiteral("bool"), QStringLiteral("int"), QStringLiteral("QKeySequence"),
    QStringLiteral("QSize"), QStringLiteral("QString"), QStringLiteral("QColor") };

// The toolkit has no text form for sizes; without one every edit would wipe the size.
QString sizeText(const QSize &size)
{
    return QStringLiteral("%1,%2").arg(size.width()).arg(size.height());
}

QSize sizeFromText(const QString &text)
{
    // "800, 600" gives 800 by 600, as blanks are trimmed; "800" or "800,x" gives an invalid size.
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2)
        return QSize();
    bool okWidth = false;
    bool okHeight = false;
    const int width = parts.at(0).trimmed().toInt(&okWidth);
    const int height = parts.at(1).trimmed().toInt(&okHeight);
    return okWidth && okHeight ? QSize(width, height) : QSize();
}

} // namespace

OptionEditor::OptionEditor(bool isNew, const QString &name, const QVariant &value)
    : QDialog(nullptr)
{
    setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(isNew ? OptionsEditorHelpers::appCaption(tr("Option Editor"))
                         : OptionsEditorHelpers::appCaption(tr("Edit Option %1").arg(name)));
    // This is the slot below, which hides QDialog's signal of the same name.
    connect(buttonBox, &QDialogButtonBox::accepted, this, &OptionEditor::finished);

    cb_typ->addItems(typeNames);
    le_option->setText(name);
    if (!isNew)
        lb_comment->setText(KivOptions::instance()->getComment(name));

    if (value.isValid()) {
        const int type = int(typeNames.indexOf(QString::fromLatin1(value.typeName())));
        if (type < 0) {
            QMessageBox::critical(this, OptionsEditorHelpers::appCaption(tr("Option Editor")),
                tr("Can't edit this type of setting, sorry."), QMessageBox::Close);
            // Deleting at once would destroy an object still under construction, so it waits for
            // the event loop.
            QTimer::singleShot(0, this, &QObject::deleteLater);
        } else {
            cb_typ->setCurrentIndex(type);
            le_value->setText(value.typeId() == QMetaType::QSize ? sizeText(value.toSize()) : value.toString());
        }
    }

    resize(sizeHint());
    show();
}

void OptionEditor::finished()
{
    const QString name = le_option->text();
    // "a..b" and "a." are refused; the dialog then stays open with the input kept.
    if (name.isEmpty() || name.endsWith(QLatin1Char('.')) || name.contains(QLatin1String(".."))
        || !OptionsTree::isValidName(name)) {
        QMessageBox::critical(this, OptionsEditorHelpers::appCaption(tr("Option Editor")),
            tr("Please enter option name.\n\nOption names may not be empty, end in '.' or contain '..'."),
            QMessageBox::Close);
        return;
    }

    const QString text = le_value->text();
    QVariant value;
    // Text that does not fit is not rejected: "abc" as int stores 0, and as bool everything but an
    // empty text, "0" and "false" counts as true.
    switch (cb_typ->currentIndex()) {
    case 0:
        value = QVariant(text).toBool();
        break;
    case 1:
        value = text.toInt();
        break;
    case 2:
        value = QVariant::fromValue(QKeySequence::fromString(text, QKeySequence::PortableText));
        break;
    case 3:
        value = sizeFromText(text);
        break;
    case 4:
        value = text;
        break;
    case 5:
        value = QColor::fromString(text);
        break;
    }
    KivOptions::instance()->setOption(name, value);
    accept();
}
