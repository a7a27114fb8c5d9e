#pragma once

#include <QtWidgets/QToolBar>

class QTextEdit;

// The search bar of the chat windows: searches the chat view as the user types, wraps
// around, and turns its field red when the text does not occur.
class TypeAheadFindBar : public QToolBar {
    Q_OBJECT

public:
    TypeAheadFindBar(QTextEdit *textEdit, const QString &title, QWidget *parent = nullptr);
    ~TypeAheadFindBar() override;

signals:
    void visibilityChanged(bool visible);

public slots:
    void open();
    void close();
    void toggleVisibility();
    void optionsUpdate();
    void textChanged(const QString &text);
    void findNext();
    void findPrevious();

public:
    class Private;

private:
    Private *d;
};
