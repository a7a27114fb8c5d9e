#include "testregistry.h"

#include "xhtmlsanitizer.h"

#include <QtTest/QTest>

// What a chat page may get of a peer's markup: the allowed elements, attributes, link
// schemes and style properties survive, everything able to run, load or navigate goes.
class XhtmlSanitizerTest : public QObject {
    Q_OBJECT

private slots:
    void screensMarkup_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");

        // What our own formatting writes passes unchanged.
        QTest::newRow("link and break") << "see <a href=\"https://example.org/a?b=1&amp;c=2\">x</a><br>y"
                                        << "see <a href=\"https://example.org/a?b=1&amp;c=2\">x</a><br>y";
        QTest::newRow("own schemes")
            << "<a href=\"xmpp:juliet@example.org\">j</a><a href=\"mailto:r@example.org\">m</a>"
               "<a href=\"addnick://kivora/Romeo\">R</a><a href=\"x-kiv-atstyle:r@example.org\">a</a>"
            << "<a href=\"xmpp:juliet@example.org\">j</a><a href=\"mailto:r@example.org\">m</a>"
               "<a href=\"addnick://kivora/Romeo\">R</a><a href=\"x-kiv-atstyle:r@example.org\">a</a>";
        QTest::newRow("icon")
            << "hi <icon name=\"kiv/smile\" text=\":-)\" min-height=\"1.25em\" type=\"smiley\"> there"
            << "hi <icon name=\"kiv/smile\" text=\":-)\" min-height=\"1.25em\" type=\"smiley\"> there";
        QTest::newRow("emoji span") << "<span class=\"emojis\">\U0001F600</span>"
                                    << "<span class=\"emojis\">\U0001F600</span>";
        QTest::newRow("other class dropped") << "<span class=\"evil\">x</span>"
                                             << "<span>x</span>";
        QTest::newRow("share") << "<share id=\"sha-256+abcd\" text=\"a.ogg\"/>"
                               << "<share id=\"sha-256+abcd\" text=\"a.ogg\"/>";
        QTest::newRow("legacy markup") << "<b>*b*</b> <i>/i/</i> <u>_u_</u>"
                                       << "<b>*b*</b> <i>/i/</i> <u>_u_</u>";
        QTest::newRow("entities kept") << "a &lt;b&gt; &amp; &hellip; &#233;"
                                       << "a &lt;b&gt; &amp; &hellip; &#233;";
        QTest::newRow("stray characters escaped") << "1 < 2 & 3 > 2"
                                                  << "1 &lt; 2 &amp; 3 &gt; 2";

        // Active content goes with what it holds.
        QTest::newRow("script") << "a<script>alert(1)</script>b"
                                << "ab";
        QTest::newRow("script upper case") << "a<SCRIPT type=\"text/javascript\">alert('</b>')</SCRIPT >b"
                                           << "ab";
        QTest::newRow("unterminated script") << "a<script>alert(1)"
                                             << "a";
        QTest::newRow("style element") << "<style>body{display:none}</style>x"
                                       << "x";
        QTest::newRow("svg with script") << "<svg onload=\"alert(1)\"><svg><script>x</script></svg>y</svg>z"
                                         << "z";
        QTest::newRow("object and embed")
            << "<object data=\"x.swf\"><embed src=\"x.swf\">t</object>u<embed src=\"a\"/>v"
            << "uv";
        QTest::newRow("iframe") << "<iframe src=\"https://example.org/\">fallback</iframe>k"
                                << "k";
        // A page's players load only what the program names: never a sender's address.
        QTest::newRow("audio and video")
            << "a<audio src=\"https://example.org/x.m4a\" autoplay>t</audio>b<video src=\"x.mp4\"></video>c"
            << "abc";
        QTest::newRow("share with a type of its own")
            << "<share id=\"sha-256+ab\" type=\"audio/mp4\" amplitudes=\"1\" src=\"https://example.org/\"/>"
            << "<share id=\"sha-256+ab\"/>";

        // Handlers and unsafe links.
        QTest::newRow("event handler") << "<p onclick=\"alert(1)\" ONMOUSEOVER=x>p</p>"
                                       << "<p>p</p>";
        QTest::newRow("handler glued to value") << "<a href=\"https://example.org/\"onclick=\"x()\">l</a>"
                                                << "<a href=\"https://example.org/\">l</a>";
        QTest::newRow("javascript link") << "<a href=\"javascript:alert(1)\">click</a>"
                                         << "click";
        QTest::newRow("encoded javascript link") << "<a href=\"jav&#x61;script&#58;alert(1)\">c</a>"
                                                 << "c";
        QTest::newRow("javascript with tab and blanks") << "<a href=\" java\tscript:alert(1)\">c</a>"
                                                        << "c";
        QTest::newRow("unknown entity cannot make a colon") << "<a href=\"javascript&colon;alert(1)\">c</a>"
                                                            << "c";
        QTest::newRow("data link") << "<a href=\"data:text/html;base64,PHNjcmlwdD4=\">d</a>"
                                   << "d";
        QTest::newRow("file link") << "<a href=\"file:///etc/passwd\">f</a>"
                                   << "f";
        QTest::newRow("relative link") << "<a href=\"/kiv/account\">r</a>"
                                       << "r";
        QTest::newRow("vbscript") << "<a href='vbscript:msgbox(1)'>v</a>"
                                  << "v";

        // Pictures: only inline data.
        QTest::newRow("cid image") << "<img src=\"cid:sha1+09f9@bob.xmpp.org\" alt=\"pic\">"
                                   << "<img src=\"cid:sha1+09f9@bob.xmpp.org\" alt=\"pic\">";
        QTest::newRow("png data image") << "<img src=\"data:image/png;base64,iVBORw0KGgo=\" width=\"16\">"
                                        << "<img src=\"data:image/png;base64,iVBORw0KGgo=\" width=\"16\">";
        QTest::newRow("svg data image") << "<img src=\"data:image/svg+xml;base64,PHN2Zz4=\">"
                                        << "";
        QTest::newRow("remote image becomes a link")
            << "<img src=\"https://example.org/track.png\" alt=\"logo\" onerror=\"x()\">"
            << "<a href=\"https://example.org/track.png\">logo</a>";
        QTest::newRow("javascript image") << "<img src=\"javascript:alert(1)\" onerror=\"alert(1)\">"
                                          << "";
        QTest::newRow("image size not a number") << "<img src=\"cid:a@b\" height=\"1;x\">"
                                                 << "<img src=\"cid:a@b\">";

        // Style: the listed properties with plain values.
        QTest::newRow("allowed style") << "<span style=\"color: #ff0000; font-weight:bold\">r</span>"
                                       << "<span style=\"color: #ff0000; font-weight: bold\">r</span>";
        QTest::newRow("rgb colour") << "<span style=\"color: rgb(1, 2, 3)\">c</span>"
                                    << "<span style=\"color: rgb(1, 2, 3)\">c</span>";
        QTest::newRow("positioning dropped") << "<span style=\"position:fixed;top:0;color:red\">x</span>"
                                             << "<span style=\"color: red\">x</span>";
        QTest::newRow("url value dropped") << "<p style=\"background-color: url(https://example.org/t)\">x</p>"
                                           << "<p>x</p>";
        QTest::newRow("escape in value dropped") << "<p style=\"color: \\72 ed\">x</p>"
                                                 << "<p>x</p>";
        QTest::newRow("expression dropped") << "<p style=\"color: expression(alert(1))\">x</p>"
                                            << "<p>x</p>";

        // Structure is repaired, unknown elements leave their text.
        QTest::newRow("unknown element") << "<form action=\"https://example.org\"><input value=\"v\">t</form>"
                                         << "t";
        QTest::newRow("unclosed elements closed") << "<b><i>x"
                                                  << "<b><i>x</i></b>";
        QTest::newRow("stray end tag") << "x</b></div>y"
                                       << "xy";
        QTest::newRow("misnested") << "<b><i>x</b>y</i>"
                                   << "<b><i>x</i></b>y";
        QTest::newRow("comment") << "a<!-- <script>alert(1)</script> -->b"
                                 << "ab";
        QTest::newRow("cdata and declarations") << "a<![CDATA[<script>]]>b<?php x ?>c<!DOCTYPE html>d"
                                                << "a]]&gt;bcd";
        QTest::newRow("attribute quote breakout")
            << "<a href='https://example.org/\"onclick=\"alert(1)'>q</a>"
            << "<a href=\"https://example.org/&quot;onclick=&quot;alert(1)\">q</a>";
        QTest::newRow("tag split by script") << "<scr<script>x</script>ipt>alert(1)</script>"
                                             << "xipt&gt;alert(1)";
    }

    void screensMarkup()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(XhtmlSanitizer::sanitize(input), expected);
    }

    // Whatever comes in, what goes out parses to no active element or attribute; a second
    // pass finds nothing more to change.
    void outputIsStable_data() { screensMarkup_data(); }

    void outputIsStable()
    {
        QFETCH(QString, input);
        const QString once = XhtmlSanitizer::sanitize(input);
        QCOMPARE(XhtmlSanitizer::sanitize(once), once);
    }
};

KIVORA_TEST(XhtmlSanitizerTest)

#include "tst_xhtmlsanitizer.moc"
