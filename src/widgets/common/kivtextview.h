#pragma once

#include <QtCore/QMap>
#include <QtWidgets/QTextEdit>

class ITEAudioController;
class QNetworkAccessManager;
class QMenu;
class SharedMediaOpener;

// The read-only rich-text view: HTML with inline icons, shared media, links that open on
// a click and offer their own menu, copying with icons as their text.
class KivTextView : public QTextEdit {
    Q_OBJECT

public:
    explicit KivTextView(QWidget *parent = nullptr);
    ~KivTextView() override;

    virtual void appendText(const QString &html);
    // Appends each as a paragraph, all in one edit: the view lays the text out once.
    void appendTexts(const QStringList &paragraphs);
    virtual void insertText(const QString &html, QTextCursor &cursor);

    QString getHtml() const;
    QString getPlainText() const;
    void setKeepScrollOnResize(bool keep);
    void setMediaOpener(SharedMediaOpener *opener);
    // Hosts (with their subdomains) audio notes and their side files may be fetched from
    // although they are on loopback or a private network: the account's own upload service.
    void setTrustedMediaHosts(const QStringList &hosts);
    // The program's HTTP client, which goes through its proxy, for media on the web.
    void setMediaNetworkAccessManager(QNetworkAccessManager *network);
    // The player of the view's audio notes; its makeFormat() makes a new note's character.
    ITEAudioController *audioController() const;
    bool atBottom() const;

    // Works on any text edit; the menu belongs to the caller.
    static QMenu *buildTextViewContextMenu(QTextEdit *edit, const QPoint &position);

public slots:
    void scrollToBottom();
    void scrollToTop();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;

public:
    class Private;

private:
    Private *d;
};

// The attributes of a custom element's attribute text; a later name overrides an earlier one.
QMap<QString, QString> parseElementAttributes(QStringView attributes);
