/*
 * Draws five turning flaps into a pixmap and animates them with a timer. The start and stop calls
 * set countdowns, and animate uses these to set the flaps moving or let them settle one by one,
 * advances the angles and calls render; painting only copies the finished pixmap. Stopping is
 * deferred to the event loop, so a start that follows at once cancels it. The timer exists only
 * until all flaps have come to rest.
 */
#include "busywidget.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>

#include <array>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int FlapCount = 5;
constexpr int GlyphColumns = 16;
constexpr int FlapHeight = 17;
// Counts down once per tick and switches a flap at 16, 12, 8, 4 and 0, that is flaps 4 to 0, from
// right to left. A value above 20 would reach index 5, past the end of the array.
constexpr int Countdown = 17;
const QColor Ground(64, 96, 128);

// Rows 2 to 12 of the three lettered flaps; every other row is blank.
const char *const Letters[3][11] = {
    { "..###......###..", "..###.....###...", "..###....###....", "..###...###.....", "..###..###......",
        "..#######.......", "..###..###......", "..###...###.....", "..###....###....", "..###.....###...",
        "..###......###.." },
    { "...##########...", "...##########...", "......####......", "......####......", "......####......",
        "......####......", "......####......", "......####......", "......####......", "...##########...",
        "...##########..." },
    { "..###......###..", "..###......###..", "..###......###..", "...###....###...", "...###....###...",
        "....###..###....", "....###..###....", ".....######.....", ".....######.....", "......####......",
        "......####......" },
};

// Flaps 0 and 4 have no letter, and rows outside 2 to 12 are blank; the range check keeps both
// from indexing outside the table.
bool glyphPixel(int flap, int row, int column)
{
    if (flap < 1 || flap > 3 || row < 2 || row > 12 || column < 0 || column >= GlyphColumns)
        return false;
    return Letters[flap - 1][row - 2][column] == '#';
}

// A full turn has 1024 units, so 256 is edge-on and 512 is upside down.
double radians(int angle)
{
    return angle * M_PI / 512.0;
}

struct Flap {
    int angle = 0;
    int height = 1;
    bool rotating = false;
    // Does not affect the speed. It climbs to 32 while the flap turns and falls by 2 per tick
    // afterwards, which keeps the timer alive at least until it is back at 0.
    int momentum = 0;
};

} // namespace

class BusyWidget::Private : public QObject {
    Q_OBJECT

public:
    explicit Private(BusyWidget *owner)
        : owner(owner)
    {
    }

    void render();

    BusyWidget *owner;
    bool stopping = false;
    bool active = false;
    QPixmap pixmap;
    QTimer *timer = nullptr;
    std::array<Flap, FlapCount> flaps;
    int startCountdown = 0;
    int stopCountdown = 0;

public slots:
    void stop()
    {
        // A start() since the request has cleared the flag, and then the flaps run on undisturbed.
        if (!stopping)
            return;
        stopping = false;
        active = false;
        if (stopCountdown == 0)
            stopCountdown = Countdown;
    }
};

void BusyWidget::Private::render()
{
    pixmap = QPixmap(owner->size());
    pixmap.fill(Ground);
    QPainter painter(&pixmap);
    for (int k = 0; k < FlapCount; ++k) {
        const int x0 = 1 + 16 * k;
        const int d = flaps[k].angle % 1024;
        const int folded = d <= 512 ? d : 1024 - d;
        const int h = flaps[k].height;
        // The cosine foreshortens the flap: height 17 gives 17 rows at angle 0 and 12 at angle
        // 128, where top becomes 2 to keep it centred.
        const int rows = std::abs(int(std::cos(radians(folded)) * h));
        // Edge-on flaps have no rows; their shear would divide by a cosine of almost zero.
        if (rows == 0)
            continue;
        const int top = (h - rows) / 2;

        // Shading is offset by an eighth of a turn, and the half turn added for the back makes
        // both sides shade alike: angles 0 and 512 both give grey 217.
        int s = d + 128;
        if (d >= 256 && d < 768)
            s += 512;
        if (s >= 1024)
            s %= 1024;
        if (s == 0)
            s = 1024;
        const int grey = (128 - int(std::cos(radians(s)) * -128)) * 255 / 256;
        const QColor flapColour(grey, grey, grey);

        const double c = std::cos(radians(d));
        const int step = std::abs(int(1024 / c));
        // f is the glyph row in 1024ths, laid out around row 8. A flat flap starts at 8192 - 8704
        // = -512 and advances 1024 per line, so its 17 lines run from row 0, by truncation, to row
        // 15. The absolute values keep letters upright on the back too.
        int f = 8192 - std::abs(int(c * 1024 * 17 * 0.5)) * step / 1024;
        for (int i = 0; i < rows; ++i) {
            const int row = f / 1024;
            for (int j = 0; j < GlyphColumns; ++j) {
                painter.setPen(glyphPixel(k, row, j) ? Qt::black : flapColour);
                painter.drawPoint(x0 + j, top + 1 + i);
            }
            f += step;
        }
    }
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, owner->width(), owner->height());
}

BusyWidget::BusyWidget(QWidget *parent)
    : QWidget(parent)
    , d(new Private(this))
{
    setFixedSize(82, 19);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    // Heights must be set before the first render, as the default of 1 would draw flaps one row
    // high.
    for (Flap &flap : d->flaps)
        flap.height = FlapHeight;
    d->render();
}

BusyWidget::~BusyWidget()
{
    delete d;
}

bool BusyWidget::isActive() const
{
    // A requested stop counts at once, though the flaps go on turning for a while.
    return d->active && !d->stopping;
}

QSize BusyWidget::minimumSizeHint() const
{
    return QSize(82, 19);
}

QSize BusyWidget::sizeHint() const
{
    return minimumSizeHint();
}

void BusyWidget::start()
{
    d->stopping = false;
    if (d->active)
        return;
    d->active = true;
    if (d->startCountdown == 0)
        d->startCountdown = Countdown;
    // A timer left from the previous run, whose flaps are still settling, is reused. Otherwise the
    // first step is taken now and not after 50 ms.
    if (!d->timer) {
        d->timer = new QTimer(this);
        connect(d->timer, &QTimer::timeout, this, &BusyWidget::animate);
        animate();
        d->timer->start(50);
    }
}

void BusyWidget::stop()
{
    if (d->active && !d->stopping) {
        d->stopping = true;
        // With d as context the pending call is dropped if the widget is destroyed first.
        QTimer::singleShot(0, d, &Private::stop);
    }
}

void BusyWidget::setActive(bool active)
{
    if (active)
        start();
    else
        stop();
}

void BusyWidget::animate()
{
    for (Flap &flap : d->flaps) {
        const int next = flap.angle + 24;
        if (flap.rotating) {
            flap.angle = next % 1024;
            if (flap.momentum < 32)
                flap.momentum += 2;
        } else {
            // A stopping flap turns on to the next flat position and snaps to 0: from 504 the next
            // angle would be 528, past 512, so it becomes 0. The jump is invisible because both
            // sides look the same when flat.
            if (next >= 1024)
                flap.angle = 0;
            else if (flap.angle < 512 && next >= 512)
                flap.angle = 0;
            else if (flap.angle != 0)
                flap.angle = next;
            if (flap.momentum > 0)
                flap.momentum -= 2;
        }
    }
    if (d->startCountdown > 0) {
        --d->startCountdown;
        if (d->startCountdown % 4 == 0)
            d->flaps[d->startCountdown / 4].rotating = true;
    }
    if (d->stopCountdown > 0) {
        --d->stopCountdown;
        if (d->stopCountdown % 4 == 0)
            d->flaps[d->stopCountdown / 4].rotating = false;
    }
    if (!d->active && d->timer) {
        bool resting = true;
        for (const Flap &flap : d->flaps)
            resting = resting && flap.angle == 0 && !flap.rotating && flap.momentum == 0;
        if (resting) {
            // animate usually runs inside this timer's own signal, so the timer must not be
            // deleted on the spot.
            d->timer->deleteLater();
            d->timer = nullptr;
        }
    }
    d->render();
    update();
}

void BusyWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, d->pixmap);
}

void BusyWidget::resizeEvent(QResizeEvent *)
{
    // The pixmap has the widget's size and has to be redrawn when that changes.
    d->render();
}

#include "busywidget.moc"
