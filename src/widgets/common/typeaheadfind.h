#pragma once

#include <QtWidgets/QToolBar>

// The search bar of the chat windows: searches the chat view as the user types, wraps
// around, and turns its field red when the text does not occur. The searched widget is a
// TextSearchable or a QTextEdit (also given by its viewport or a frame around it).
class TypeAheadFindBar : public QToolBar {
    Q_OBJECT

public:
    TypeAheadFindBar(QWidget *searched, const QString &title, QWidget *parent = nullptr);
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
