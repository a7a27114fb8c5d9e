#include "qhttpconnection.h"

#include <QtNetwork/QTcpSocket>

namespace qhttp::server {

namespace {

// Answers waiting on one connection before it stops reading: a client sending requests
// faster than they are answered is held back by TCP instead of by our memory.
constexpr size_t maxPendingAnswers = 32;
constexpr qint64 socketReadBuffer = 256 * 1024;

QHttpConnection *connectionOf(http_parser *parser)
{
    return static_cast<QHttpConnection *>(parser->data);
}

} // namespace

QHttpConnection::QHttpConnection(
    QTcpSocket *socket, const QHttpServer::Callback &callback, int idleTimeout, QObject *owner)
    : QObject(owner)
    , socket_(socket)
    , callback_(callback)
    , owner_(owner)
{
    socket_->setParent(this);
    socket_->setReadBufferSize(socketReadBuffer);
    http_parser_init(&parser_, HTTP_REQUEST);
    parser_.data = this;
    http_parser_settings_init(&settings_);
    settings_.on_message_begin = &QHttpConnection::onMessageBegin;
    settings_.on_url = &QHttpConnection::onUrl;
    settings_.on_header_field = &QHttpConnection::onHeaderField;
    settings_.on_header_value = &QHttpConnection::onHeaderValue;
    settings_.on_headers_complete = &QHttpConnection::onHeadersComplete;
    settings_.on_body = &QHttpConnection::onBody;
    settings_.on_message_complete = &QHttpConnection::onMessageComplete;

    // Counted from the accept: a client that never completes a request goes as well.
    idleTimer_.setSingleShot(true);
    idleTimer_.setInterval(idleTimeout);
    connect(&idleTimer_, &QTimer::timeout, this, &QHttpConnection::drop);
    idleTimer_.start();

    connect(socket_, &QTcpSocket::readyRead, this, &QHttpConnection::readIncoming);
    connect(socket_, &QTcpSocket::disconnected, this, &QHttpConnection::drop);
    connect(socket_, &QTcpSocket::bytesWritten, this, [this]() {
        // A client still taking the last answer is not idle yet.
        if (pending_.empty() && idleTimer_.isActive())
            idleTimer_.start();
        if (socket_->bytesToWrite() > 0 || pending_.empty())
            return;
        const QPointer<QHttpResponse> front = pending_.front().response;
        if (front && front->isStreaming() && !front->isEnded())
            emit front->allBytesWritten();
    });
}

QHttpConnection::~QHttpConnection()
{
    // Answers still being prepared stay valid for their handlers; they free themselves
    // once ended. Ended ones and the requests read but not yet handed on go now.
    for (const Exchange &exchange : pending_) {
        if (exchange.response && !exchange.response->isEnded()) {
            exchange.response->detach();
        } else {
            if (exchange.request)
                exchange.request->deleteLater();
            if (exchange.response)
                exchange.response->deleteLater();
        }
    }
}

void QHttpConnection::setIdleTimeout(int milliseconds)
{
    idleTimer_.setInterval(milliseconds);
    if (idleTimer_.isActive())
        idleTimer_.start();
}

void QHttpConnection::drop()
{
    if (dropped_)
        return;
    dropped_ = true;
    closing_ = true;
    idleTimer_.stop();
    socket_->abort();
    emit closed();
    deleteLater();
}

void QHttpConnection::readIncoming()
{
    if (closing_) {
        socket_->readAll();
        return;
    }
    if (pending_.size() >= maxPendingAnswers)
        return;
    const QByteArray data = socket_->readAll();
    if (data.isEmpty())
        return;
    const size_t parsed = http_parser_execute(&parser_, &settings_, data.constData(), size_t(data.size()));
    const http_errno error = HTTP_PARSER_ERRNO(&parser_);
    if (!closing_ && (error != HPE_OK || parsed != size_t(data.size()))) {
        if (refusal_ == 0)
            refusal_ = error == HPE_HEADER_OVERFLOW ? 431 : 400;
        refuse(refusal_);
    } else if (parser_.upgrade) {
        // No protocol switches here: the request was answered as a plain one.
        closing_ = true;
        if (!complete_.isEmpty())
            complete_.last().closeAfter = true;
    }
    dispatch(std::exchange(complete_, {}));
}

void QHttpConnection::dispatch(QList<Exchange> exchanges)
{
    const QPointer<QHttpConnection> alive(this);
    for (const Exchange &exchange : exchanges) {
        if (exchange.request && exchange.response && !exchange.response->isEnded() && callback_)
            callback_(exchange.request, exchange.response);
        if (!alive)
            return;
    }
    flush();
}

void QHttpConnection::responseEnded()
{
    flush();
}

void QHttpConnection::responseData()
{
    flush();
}

void QHttpConnection::flush()
{
    const bool owed = !pending_.empty();
    while (!pending_.empty()) {
        const Exchange &front = pending_.front();
        const bool connected = socket_->state() == QAbstractSocket::ConnectedState;
        if (front.response && !front.response->isEnded()) {
            // Only the answer at the front may stream; the ones behind it wait their turn.
            if (front.response->isStreaming() && connected) {
                const QByteArray out = front.response->takeOutput();
                if (!out.isEmpty())
                    socket_->write(out);
            }
            break;
        }
        if (front.response && connected)
            socket_->write(front.response->takeOutput());
        // A reset, not a close: a body without a length would otherwise look complete.
        if (front.response && front.response->isAborted()) {
            if (front.request)
                front.request->deleteLater();
            front.response->deleteLater();
            pending_.pop_front();
            closing_ = true;
            socket_->abort();
            return;
        }
        const bool closeAfter = front.closeAfter || (front.response && front.response->closesConnection());
        if (front.request)
            front.request->deleteLater();
        if (front.response)
            front.response->deleteLater();
        pending_.pop_front();
        if (closeAfter) {
            closing_ = true;
            break;
        }
    }
    // The last answer is out: the idle time starts, closing or not, so that a client that
    // does not read what is left cannot hold the socket either.
    if (owed && pending_.empty() && !dropped_)
        idleTimer_.start();
    // The socket sends what it holds before it closes.
    if (closing_ && pending_.empty())
        socket_->disconnectFromHost();
    // Requests held back while answers were pending.
    if (!closing_ && pending_.size() < maxPendingAnswers && socket_->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &QHttpConnection::readIncoming, Qt::QueuedConnection);
}

void QHttpConnection::refuse(int status)
{
    closing_ = true;
    auto *request = new QHttpRequest(QByteArray(), QUrl(), {}, QByteArray(), owner_);
    auto *response = new QHttpResponse(request, this, false, false, owner_);
    response->setStatusCode(status);
    response->ended_ = true;
    pending_.push_back({ request, response, true });
}

int QHttpConnection::onMessageBegin(http_parser *parser)
{
    QHttpConnection *self = connectionOf(parser);
    if (self->closing_)
        return 1;
    self->url_.clear();
    self->field_.clear();
    self->value_.clear();
    self->inValue_ = false;
    self->headers_.clear();
    self->body_.clear();
    self->headerBytes_ = 0;
    return 0;
}

bool QHttpConnection::countHeaderBytes(size_t length)
{
    if (length > size_t(QHttpServer::maxHeaderBytes) || headerBytes_ + int(length) > QHttpServer::maxHeaderBytes) {
        refusal_ = 431;
        return false;
    }
    headerBytes_ += int(length);
    return true;
}

int QHttpConnection::onUrl(http_parser *parser, const char *at, size_t length)
{
    QHttpConnection *self = connectionOf(parser);
    if (!self->countHeaderBytes(length))
        return 1;
    self->url_.append(at, qsizetype(length));
    return 0;
}

void QHttpConnection::storeHeader()
{
    if (field_.isEmpty())
        return;
    const QByteArray name = field_.toLower();
    const QByteArray value = value_.trimmed();
    auto it = headers_.find(name);
    if (it == headers_.end())
        headers_.insert(name, value);
    else
        it.value() += ", " + value;
    field_.clear();
    value_.clear();
}

int QHttpConnection::onHeaderField(http_parser *parser, const char *at, size_t length)
{
    QHttpConnection *self = connectionOf(parser);
    if (!self->countHeaderBytes(length))
        return 1;
    if (self->inValue_) {
        self->storeHeader();
        self->inValue_ = false;
    }
    self->field_.append(at, qsizetype(length));
    return 0;
}

int QHttpConnection::onHeaderValue(http_parser *parser, const char *at, size_t length)
{
    QHttpConnection *self = connectionOf(parser);
    if (!self->countHeaderBytes(length))
        return 1;
    self->inValue_ = true;
    self->value_.append(at, qsizetype(length));
    return 0;
}

int QHttpConnection::onHeadersComplete(http_parser *parser)
{
    QHttpConnection *self = connectionOf(parser);
    self->storeHeader();
    self->inValue_ = false;
    if (parser->content_length != ULLONG_MAX && parser->content_length > uint64_t(QHttpServer::maxBodyBytes)) {
        self->refusal_ = 413;
        return -1;
    }
    // Nothing is pending before this request, so the go-ahead goes out in order.
    if (self->headers_.value("expect").toLower() == "100-continue" && self->pending_.empty()
        && self->complete_.isEmpty())
        self->socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
    return 0;
}

int QHttpConnection::onBody(http_parser *parser, const char *at, size_t length)
{
    QHttpConnection *self = connectionOf(parser);
    if (length > size_t(QHttpServer::maxBodyBytes)
        || self->body_.size() + qsizetype(length) > QHttpServer::maxBodyBytes) {
        self->refusal_ = 413;
        return 1;
    }
    self->body_.append(at, qsizetype(length));
    return 0;
}

int QHttpConnection::onMessageComplete(http_parser *parser)
{
    connectionOf(parser)->messageComplete();
    return 0;
}

void QHttpConnection::messageComplete()
{
    const QByteArray method = http_method_str(http_method(parser_.method));
    const bool keepAlive = http_should_keep_alive(&parser_) != 0 && !parser_.upgrade;
    const QUrl url = QUrl::fromEncoded(url_, QUrl::StrictMode);
    if (!url.isValid()) {
        refusal_ = 400;
        refuse(400);
        return;
    }
    auto *request = new QHttpRequest(method, url, headers_, body_, owner_);
    auto *response = new QHttpResponse(request, this, keepAlive, method == "HEAD", owner_);
    const Exchange exchange { request, response, !keepAlive };
    // Not idle while an answer is owed, however long the handler takes.
    idleTimer_.stop();
    pending_.push_back(exchange);
    complete_.append(exchange);
    if (!keepAlive)
        closing_ = true;
}

} // namespace qhttp::server
