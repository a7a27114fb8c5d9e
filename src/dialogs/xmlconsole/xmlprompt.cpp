/*
 * Offers a text box whose content leaves the dialog through textReady only when it parses as a
 * single well-formed XML element. The Transmit button runs doTransmit, which checks the plain text
 * with isWellFormed and either warns and stays open, or emits and closes. Closing also destroys
 * the dialog, so pointers got from textEdit() or transmitButton() must not be used after that.
 */
#include "xmlprompt.h"

#include "basicxmlsyntaxhighlighter.h"

#include <QtCore/QXmlStreamReader>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

namespace {

// One well-formed element with nothing beside it.
bool isWellFormed(const QString &text)
{
    QXmlStreamReader reader(text);
    // Without namespace processing an element named a:b passes although nothing declares the
    // prefix a.
    reader.setNamespaceProcessing(false);
    bool sawElement = false;
    // Reads to the end because an error can follow a good element: a second root after a complete
    // first one leaves sawElement true but raises an error.
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            sawElement = true;
    }
    return sawElement && !reader.hasError();
}

} // namespace

XmlPrompt::XmlPrompt(QWidget *parent)
    : QDialog(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("XML Input"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    te = new QTextEdit(this);
    te->setAcceptRichText(false);
    new BasicXMLSyntaxHighlighter(te);
    layout->addWidget(te);
    auto *buttons = new QHBoxLayout;
    pb_transmit = new QPushButton(tr("&Transmit"), this);
    pb_transmit->setDefault(true);
    auto *close = new QPushButton(tr("&Close"), this);
    buttons->addWidget(pb_transmit);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(pb_transmit, &QPushButton::clicked, this, &XmlPrompt::doTransmit);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    resize(800, 600);
}

XmlPrompt::~XmlPrompt() = default;

QTextEdit *XmlPrompt::textEdit() const
{
    return te;
}

QPushButton *XmlPrompt::transmitButton() const
{
    return pb_transmit;
}

void XmlPrompt::doTransmit()
{
    const QString text = te->toPlainText();
    if (!isWellFormed(text)) {
        QMessageBox::warning(this, tr("Malformed XML"), tr("You have entered malformed XML input."));
        return;
    }
    emit textReady(text);
    close();
}
