#!/usr/bin/python3
"""Generates Kivora's built-in artwork under resources/.

Writes the seven built-in iconsets (resources/iconsets/<kind>/default/), the
client icon table (resources/client_icons.txt), the notification sounds
(resources/sound/*.wav) and resources/artwork-files.cmake, which lists them
for the resource build, and the program's icon for the desktop's icon theme
(resources/desktop/icons/, installed, never compiled in). The output is
committed, so building never runs this.

Run from anywhere, with Debian's python3 (the one that has python3-pil):
    scripts/gen-artwork.py           write everything anew
    scripts/gen-artwork.py --check   verify the committed output
    scripts/gen-artwork.py --sheet F write a 4x contact sheet PNG to F

Needs the Debian packages python3-pil, fonts-noto-color-emoji and
fonts-dejavu-core (scripts/setup-deps.sh installs them). The output is the
same, byte for byte, on every run: no timestamps, no randomness.
"""
import bisect
import colorsys
import hashlib
import io
import math
import os
import struct
import sys
import wave
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

from PIL import Image, ImageDraw, ImageFont

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..',
                    'resources')
EMOJI_FONT = '/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf'
BOLD_FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf'
SANS_FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'

# ---------------------------------------------------------------- names

SYSTEM = ['kiv/' + n for n in '''
appearance account action_direct_presence statusmsg addContact add arrowUp
arrowDown arrowLeft arrowRight profile clearChat compact default_avatar disco
events groupChat help history manageContact notification_chat_delivery_ok
notification_chat_info notification_chat_receive notification_chat_send
notification_chat_time notification_chat_delivery_ok_encrypted
notification_chat_receive_encrypted notification_chat_send_encrypted
action_muc_hide action_muc_leave action_muc_show action_templates
action_templates_edit shortcuts vCard jabber options roster_icon toolbars
configure-room keys64 pgp gpg-yes gpg-no keyBad keyUnknown playSounds voice
main quit register reload stop remove search status sendMessage start-chat
cryptoYes cryptoNo time topic www xml logo_16 logo_32 logo_48 logo_64 logo_128
logo gst_logo smile email ok done closetab cancel close apply info browse play
eye upload share_file download filemanager command action_button_send autojid
ignore_global_actions roster plugins advanced advanced-plus avcall bookmarks
show_self show_offline show_away show_hidden publishTune save export import
throbber text enable-groups bookmark_add bookmark_remove whiteboard saveBoard
select translate rotate scale scroll erase drawPaths drawLines drawEllipses
drawCircles drawRectangles addText addImage bringForwards bringToFront
sendBackwards sendToBack group ungroup action_contacts_manager cm_check
cm_invertcheck cm_uncheck cm_export cm_import xmpp mic pin
action_paste_and_send mic_rec action_vcard_restore action_vcard_save_as
kivora_logo doubleNextArrow doubleBackArrow crop draw frame palette undo
print'''.split()] + ['pep/' + n for n in '''geolocation activities mood
tune'''.split()] + ['loggerplugin/openlog']

STATUS = ['status/' + n for n in '''online online-christmas offline away xa dnd
invisible chat ask noauth error'''.split()] + ['kiv/' + n for n in '''chat
message headline file system call connect groupClosed groupEmpty groupOpen
typing'''.split()]

ANIMATED = {'kiv/throbber', 'kiv/chat', 'kiv/message', 'kiv/file',
            'kiv/connect'}
SCALABLE = {'kiv/topic', 'kiv/xmpp'}

# Each mood is drawn with the face (or sign) of the emoji beside it.
MOODS = {
    'afraid': '\U0001F628', 'amazed': '\U0001F632', 'angry': '\U0001F620',
    'amorous': '\U0001F60D', 'annoyed': '\U0001F612', 'anxious': '\U0001F630',
    'aroused': '\U0001F60F', 'ashamed': '\U0001F648', 'bored': '\U0001F971',
    'brave': '\U0001F981', 'calm': '\U0001F9D8', 'cautious': '\U0001F928',
    'cold': '\U0001F976', 'confident': '\U0001F60E', 'confused': '\U0001F615',
    'contemplative': '\U0001F914', 'contented': '\U0001F642',
    'cranky': '\U0001F624', 'crazy': '\U0001F92A', 'creative': '\U0001F3A8',
    'curious': '\U0001F9D0', 'dejected': '\U0001F61E',
    'depressed': '\U0001F614', 'disappointed': '\U0001F625',
    'disgusted': '\U0001F922', 'dismayed': '\U0001F627',
    'distracted': '\U0001F635', 'embarrassed': '\U0001F633',
    'envious': '\U0001F49A', 'excited': '\U0001F929',
    'flirtatious': '\U0001F609', 'frustrated': '\U0001F629',
    'grumpy': '\U0001F63E', 'guilty': '\U0001F62C', 'happy': '\U0001F604',
    'hopeful': '\U0001F91E', 'hot': '\U0001F975', 'humbled': '\U0001F647',
    'humiliated': '\U0001F616', 'hungry': '\U0001F60B', 'hurt': '\U0001F915',
    'impressed': '\U0001F44F', 'in_awe': '\U0001F92F', 'in_love': '\U0001F970',
    'indignant': '\U0001F621', 'interested': '\U0001F440',
    'intoxicated': '\U0001F974', 'invincible': '\U0001F6E1',
    'jealous': '\U0001F63C', 'lonely': '\U0001F97A', 'lucky': '\U0001F340',
    'mean': '\U0001F608', 'moody': '\U0001F326', 'nervous': '\U0001F605',
    'neutral': '\U0001F610', 'offended': '\U0001F623',
    'outraged': '\U0001F92C', 'playful': '\U0001F61C', 'proud': '\U0001F3C6',
    'relaxed': '\u263A', 'relieved': '\U0001F60C', 'remorseful': '\U0001F613',
    'restless': '\U0001F300', 'sad': '\U0001F622', 'sarcastic': '\U0001F644',
    'serious': '\U0001F611', 'shocked': '\U0001F631', 'shy': '\U0001F64A',
    'sick': '\U0001F912', 'sleepy': '\U0001F634', 'spontaneous': '\U0001F3B2',
    'stressed': '\U0001F62B', 'strong': '\U0001F4AA',
    'surprised': '\U0001F62F', 'thankful': '\U0001F64F',
    'thirsty': '\U0001F964', 'tired': '\U0001F62A', 'undefined': '\u2754',
    'weak': '\U0001F940', 'worried': '\U0001F61F',
}

ACTIVITIES = {
    'doing_chores': '\U0001F9F9',
    'doing_chores_buying_groceries': '\U0001F6D2',
    'doing_chores_cleaning': '\U0001F9FD',
    'doing_chores_cooking': '\U0001F373',
    'doing_chores_doing_maintenance': '\U0001F527',
    'doing_chores_doing_the_dishes': '\U0001F37D',
    'doing_chores_doing_the_laundry': '\U0001F9FA',
    'doing_chores_gardening': '\U0001F331',
    'doing_chores_running_an_errand': '\U0001F4E6',
    'doing_chores_walking_the_dog': '\U0001F415',
    'drinking': '\U0001F379',
    'drinking_having_a_beer': '\U0001F37A',
    'drinking_having_coffee': '\u2615',
    'drinking_having_tea': '\U0001F375',
    'eating': '\U0001F374',
    'eating_having_a_snack': '\U0001F36A',
    'eating_having_breakfast': '\U0001F950',
    'eating_having_dinner': '\U0001F35D',
    'eating_having_lunch': '\U0001F96A',
    'exercising': '\U0001F3CB',
    'exercising_cycling': '\U0001F6B4',
    'exercising_dancing': '\U0001F483',
    'exercising_hiking': '\U0001F97E',
    'exercising_jogging': '\U0001F45F',
    'exercising_playing_sports': '\u26BD',
    'exercising_running': '\U0001F3C3',
    'exercising_skiing': '\u26F7',
    'exercising_swimming': '\U0001F3CA',
    'exercising_working_out': '\U0001F938',
    'grooming': '\U0001F9F4',
    'grooming_at_the_spa': '\U0001F486',
    'grooming_brushing_teeth': '\U0001FAA5',
    'grooming_getting_a_haircut': '\U0001F487',
    'grooming_shaving': '\U0001FA92',
    'grooming_taking_a_bath': '\U0001F6C1',
    'grooming_taking_a_shower': '\U0001F6BF',
    'having_appointment': '\U0001F4C5',
    'inactive': '\U0001F4A4',
    'inactive_day_off': '\U0001F3D6',
    'inactive_hanging_out': '\U0001F6CB',
    'inactive_hiding': '\U0001F573',
    'inactive_on_vacation': '\U0001F9F3',
    'inactive_praying': '\U0001F6D0',
    'inactive_scheduled_holiday': '\U0001F5D3',
    'inactive_sleeping': '\U0001F6CC',
    'inactive_thinking': '\U0001F4AD',
    'relaxing': '\U0001F334',
    'relaxing_fishing': '\U0001F3A3',
    'relaxing_gaming': '\U0001F3AE',
    'relaxing_going_out': '\U0001F378',
    'relaxing_partying': '\U0001F389',
    'relaxing_reading': '\U0001F4D6',
    'relaxing_rehearsing': '\U0001F3B8',
    'relaxing_shopping': '\U0001F6CD',
    'relaxing_smoking': '\U0001F6AC',
    'relaxing_socializing': '\U0001F942',
    'relaxing_sunbathing': '\U0001F31E',
    'relaxing_watching_a_movie': '\U0001F3AC',
    'relaxing_watching_tv': '\U0001F4FA',
    'talking': '\U0001F5E3',
    'talking_in_real_life': '\U0001F465',
    'talking_on_the_phone': '\U0001F4F1',
    'talking_on_video_phone': '\U0001F4F9',
    'traveling': '\U0001F5FA',
    'traveling_commuting': '\U0001F687',
    'traveling_cycling': '\U0001F6B2',
    'traveling_driving': '\U0001F697',
    'traveling_in_a_car': '\U0001F699',
    'traveling_on_a_bus': '\U0001F68C',
    'traveling_on_a_plane': '\u2708',
    'traveling_on_a_train': '\U0001F686',
    'traveling_on_a_trip': '\U0001F9ED',
    'traveling_walking': '\U0001F6B6',
    'unknown': '\u2753',
    'working': '\U0001F4BC',
    'working_coding': '\U0001F4BB',
    'working_in_a_meeting': '\U0001F91D',
    'working_studying': '\U0001F4DA',
    'working_writing': '\u270D',
}

CLIENTS = ['clients/' + n for n in '''adium bitlbee bot cheogram conv6ations
conversations dino isida-bot gajim jtalk kopete leechcraft-azoth mcabber
miranda miranda-ng monocles movim pidgin pix-art poezio profanity kiv qip qutim
spark swift tkabber vacuum vk4xmpp xabber yaxim'''.split()]

# The letters on each client's badge; kiv wears the program's own mark.
CLIENT_LETTERS = {
    'adium': 'A', 'bitlbee': 'Bi', 'bot': 'Bo', 'cheogram': 'Ch',
    'conv6ations': 'C6', 'conversations': 'Co', 'dino': 'D',
    'isida-bot': 'I', 'gajim': 'G', 'jtalk': 'J', 'kopete': 'K',
    'leechcraft-azoth': 'L', 'mcabber': 'Mc', 'miranda': 'Mi',
    'miranda-ng': 'Ng', 'monocles': 'Mo', 'movim': 'Mv', 'pidgin': 'Pi',
    'pix-art': 'Px', 'poezio': 'Po', 'profanity': 'Pr', 'qip': 'Q',
    'qutim': 'Qu', 'spark': 'Sp', 'swift': 'Sw', 'tkabber': 'T',
    'vacuum': 'V', 'vk4xmpp': 'Vk', 'xabber': 'X', 'yaxim': 'Y',
}

AFFILIATIONS = ['affiliation/' + n for n in
                'owner admin member noaffiliation outcast'.split()]

# (emoji, further texts) in order; the emoji is also the first text.
EMOTICONS = [
    ('\U0001F60A', ':-) :)'), ('\U0001F609', ';-) ;)'),
    ('\U0001F61B', ':-P :-p :P :p'), ('\U0001F914', ':thinking:'),
    ('\u2639\uFE0F', ':-( :('), ('\U0001F61E', ':-( :('),
    ('\U0001F622', ":'-( :'( ;-( ;("), ('\U0001F618', ':kiss:'),
    ('\u270C\uFE0F', ':victory:'), ('\U0001F918', ':signofthehorns:'),
    ('\U0001F448', ':fingerleft:'), ('\U0001F449', ':fingerright:'),
    ('\U0001F446', ':fingerup:'), ('\U0001F447', ':fingerdown:'),
    ('\U0001F590\uFE0F', ':hi:'), ('\U0001F525', ':fire:'),
    ('\U0001F620', ':-@ :@'), ('\U0001F44D', '(Y) (y)'),
    ('\U0001F44E', '(N) (n)'), ('\U0001F494', ':broken-heart:'),
    ('\u2764\uFE0F', ':heart:'), ('\U0001F339', ''),
    ('\U0001F4DE', ':phone:'), ('\u2B50', ':star:'),
    ('\U0001F3B5', ':music:'), ('\U0001F37A', ':beer:'),
    ('\u2615', ':coffee:'), ('\U0001F46E', ':police:'),
    ('\u2600\uFE0F', ':sun:'), ('\U0001F1E7\U0001F1FE', ':belarus:'),
    ('\U0001F1F7\U0001F1FA', ':russia:'),
    ('\U0001F1FA\U0001F1E6', ':ukraine:'),
    ('\U0001F1F0\U0001F1FF', ':kazakhstan:'),
]
EMOTICON_TEXT_COUNT = 78

# Rows of client_icons.txt: icon name, then the client identifiers it
# stands for (a key, optionally followed by "#fragment"s).
CLIENT_ROWS = [
    ('adium', 'adium'), ('aqq', 'aqq'), ('asterisk', 'asterisk'),
    ('atalk', 'atalk'), ('beem', 'beem'), ('bitlbee', 'bitlbee'),
    ('blabber', 'blabber'), ('bombus', 'bombus'), ('bot', 'bot'),
    ('candy', 'candy'), ('centerim', 'centerim'),
    ('chatsecure', 'chatsecure'), ('cheogram', 'cheogram'),
    ('coccinella', 'coccinella'), ('conv6ations', 'conv6ations'),
    ('conversations', 'conversations'), ('converse', 'converse'),
    ('dino', 'dino'), ('ekg2', 'ekg2'), ('emclient', 'emclient,em client'),
    ('eyecu', 'eyecu'), ('freeswitch', 'freeswitch'), ('freize', 'freize'),
    ('gajim', 'gajim'), ('gloox-api', 'gloox'),
    ('gtalk', 'gtalk,talk.google'), ('habahaba', 'habahaba'),
    ('ichat', 'ichat'), ('isida-bot', 'isida'), ('jabber.el', 'jabber.el'),
    ('jabbim', 'jabbim'), ('jabbin', 'jabbin'), ('jajc', 'jajc'),
    ('jappix', 'jappix'), ('jimm', 'jimm'),
    ('jitsi', 'jitsi,sip-communicator,sip#communicator'), ('jsxc', 'jsxc'),
    ('jtalk', 'jtalk'), ('juick', 'juick'), ('kadu', 'kadu'),
    ('kaidan', 'kaidan'), ('kopete', 'kopete'),
    ('leechcraft-azoth', 'leechcraft'), ('libpurple', 'libpurple'),
    ('loudmouth', 'loudmouth'), ('mandarin', 'mandarin'),
    ('mcabber', 'mcabber'), ('meegim', 'meegim'), ('miranda', 'miranda'),
    ('miranda-ng', 'miranda#ng'), ('monal', 'monal'),
    ('monocles', 'monocles'), ('movim', 'movim'),
    ('mozilla', 'mozilla,thunderbird'), ('omnipresence', 'omnipresence'),
    ('palringo', 'palringo'), ('pandion', 'pandion'),
    ('pidgin', 'pidgin,gaim'), ('pix-art', 'pix-art'),
    ('poezio', 'poezio,poez.io'), ('profanity', 'profanity,www#profanity'),
    ('kiv', 'kivora'), ('qip', 'qip'), ('qutim', 'qutim'),
    ('qxmpp-api', 'qxmpp'), ('riddim', 'riddim'), ('rnq', 'rnq'),
    ('sat', 'sat,salut'), ('sawim', 'sawim'),
    ('sleekxmpp-api', 'sleekxmpp'), ('slixmpp-api', 'slixmpp'),
    ('smack-api', 'smack'), ('snikket', 'snikket'), ('spark', 'spark'),
    ('spectrum', 'spectrum'), ('stanza-api', 'stanza'),
    ('strophe-api', 'strophe'), ('swift', 'swift'),
    ('talkonaut', 'talkonaut'), ('telepathy', 'telepathy'),
    ('tigase', 'tigase'), ('tkabber', 'tkabber'), ('trillian', 'trillian'),
    ('uwpx', 'uwpx'), ('vacuum', 'vacuum'), ('verse-api', 'verse'),
    ('vk4xmpp', 'vk4xmpp'), ('vkontakte', 'vkontakte,vk.com'),
    ('wime', 'wime'), ('wodxmpp', 'wodxmpp'), ('wtw', 'wtw'),
    ('xabber', 'xabber'), ('yate', 'yate'), ('yaxim', 'yaxim'),
    ('zeus-bot', 'zeus'), ('zom', 'zom'),
]
CLIENT_ROW_COUNT = 96

KINDS = [
    # (folder, title, names)
    ('system', 'System', SYSTEM),
    ('roster', 'Status', STATUS),
    ('moods', 'Moods', ['mood/' + n for n in MOODS]),
    ('activities', 'Activities', ['activities/' + n for n in ACTIVITIES]),
    ('clients', 'Clients', CLIENTS),
    ('affiliations', 'Affiliations', AFFILIATIONS),
]
EXPECTED_COUNTS = {'system': 158, 'roster': 22, 'moods': 80,
                   'activities': 79, 'clients': 31, 'affiliations': 5}

SOUNDS = ['chat1', 'chat2', 'ft_complete', 'ft_incoming', 'offline', 'online',
          'send', 'chess_start', 'chess_finish', 'chess_move', 'chess_error']

# ---------------------------------------------------------------- drawing

SS = 4  # supersampling factor: drawn at 4x, then shrunk for smooth edges

BLUE = (45, 115, 200)
LBLUE = (120, 175, 235)
GREEN = (40, 160, 70)
LGREEN = (120, 210, 120)
RED = (210, 55, 45)
AMBER = (240, 170, 30)
GREY = (135, 142, 155)
LGREY = (200, 205, 212)
DARK = (50, 56, 66)
WHITE = (255, 255, 255)
TEAL = (20, 145, 150)
PURPLE = (135, 80, 185)
YELLOW = (250, 210, 60)
BROWN = (150, 100, 55)
PAPER = (250, 250, 245)


class Canvas:
    """A square picture drawn in a 16-unit coordinate space."""

    def __init__(self, size=16):
        self.size = size
        self.px = size * SS
        self.img = Image.new('RGBA', (self.px, self.px), (0, 0, 0, 0))
        self.d = ImageDraw.Draw(self.img)
        self.stack = [(0.0, 0.0, size / 16.0)]

    # transforms: glyph functions always draw into 0..16
    def push(self, x, y, s):
        ox, oy, os_ = self.stack[-1]
        self.stack.append((ox + x * os_, oy + y * os_, os_ * s))

    def pop(self):
        self.stack.pop()

    def p(self, x, y):
        ox, oy, s = self.stack[-1]
        return ((ox + x * s) * SS, (oy + y * s) * SS)

    def w(self, width):
        return max(1, int(round(width * self.stack[-1][2] * SS)))

    def pts(self, pts):
        return [self.p(x, y) for x, y in pts]

    def box(self, x0, y0, x1, y1):
        a = self.p(x0, y0)
        b = self.p(x1, y1)
        return [a[0], a[1], b[0] - 1, b[1] - 1]

    def _draw(self, colours, fn):
        # ImageDraw replaces pixels; translucent ink goes through a layer so
        # it blends. Fully transparent ink still replaces: it punches holes.
        if any(c is not None and len(c) == 4 and 0 < c[3] < 255
               for c in colours):
            layer = Image.new('RGBA', self.img.size, (0, 0, 0, 0))
            fn(ImageDraw.Draw(layer))
            self.img.alpha_composite(layer)
        else:
            fn(self.d)

    # primitives
    def circle(self, cx, cy, r, fill=None, outline=None, width=1.0):
        self.ellipse(cx - r, cy - r, cx + r, cy + r, fill, outline, width)

    def ellipse(self, x0, y0, x1, y1, fill=None, outline=None, width=1.0):
        self._draw((fill, outline), lambda d: d.ellipse(
            self.box(x0, y0, x1, y1), fill=fill, outline=outline,
            width=self.w(width) if outline else 0))

    def rect(self, x0, y0, x1, y1, fill=None, outline=None, width=1.0,
             r=0.0):
        s = self.stack[-1][2]
        self._draw((fill, outline), lambda d: d.rounded_rectangle(
            self.box(x0, y0, x1, y1), radius=int(r * s * SS), fill=fill,
            outline=outline, width=self.w(width) if outline else 0))

    def line(self, pts, color, width=1.5):
        def draw(d):
            d.line(self.pts(pts), fill=color, width=self.w(width),
                   joint='curve')
            r = width / 2 * 0.98  # round caps
            for x, y in (pts[0], pts[-1]):
                d.ellipse(self.box(x - r, y - r, x + r, y + r), fill=color)
        self._draw((color,), draw)

    def poly(self, pts, fill=None, outline=None, width=1.0):
        self._draw((fill, outline), lambda d: d.polygon(
            self.pts(pts), fill=fill, outline=outline,
            width=self.w(width) if outline else 0))

    def arc(self, cx, cy, r, start, end, color, width=1.5):
        self._draw((color,), lambda d: d.arc(
            self.box(cx - r, cy - r, cx + r, cy + r), start, end, fill=color,
            width=self.w(width)))

    def text(self, s, cx, cy, size, color, font=BOLD_FONT):
        px = max(1, int(size * self.stack[-1][2] * SS))
        f = ImageFont.truetype(font, px)
        x, y = self.p(cx, cy)
        self._draw((color,), lambda d: d.text((x, y), s, font=f, fill=color,
                                              anchor='mm'))

    def image(self):
        return shrink(self.img, self.size)


class SvgCanvas:
    """Canvas's drawing calls written out as SVG, in the same 16-unit space."""

    def __init__(self):
        self.shapes = []

    @staticmethod
    def _paint(attribute, colour):
        if colour is None:
            return '%s="none"' % attribute
        text = '%s="#%02x%02x%02x"' % ((attribute,) + tuple(colour[:3]))
        if len(colour) == 4 and colour[3] < 255:
            text += ' %s-opacity="%s"' % (attribute, _num(colour[3] / 255))
        return text

    def _add(self, element, geometry, fill, outline=None, width=1.0):
        paint = self._paint('fill', fill)
        if outline is not None:
            paint += ' %s stroke-width="%s"' % (self._paint('stroke', outline),
                                                _num(width))
        self.shapes.append('  <%s %s %s/>' % (element, geometry, paint))

    def rect(self, x0, y0, x1, y1, fill=None, outline=None, width=1.0,
             r=0.0):
        self._add('rect', 'x="%s" y="%s" width="%s" height="%s" rx="%s"' % (
            _num(x0), _num(y0), _num(x1 - x0), _num(y1 - y0), _num(r)),
            fill, outline, width)

    def ellipse(self, x0, y0, x1, y1, fill=None, outline=None, width=1.0):
        self._add('ellipse', 'cx="%s" cy="%s" rx="%s" ry="%s"' % (
            _num((x0 + x1) / 2), _num((y0 + y1) / 2), _num((x1 - x0) / 2),
            _num((y1 - y0) / 2)), fill, outline, width)

    def circle(self, cx, cy, r, fill=None, outline=None, width=1.0):
        self._add('circle', 'cx="%s" cy="%s" r="%s"' % (
            _num(cx), _num(cy), _num(r)), fill, outline, width)

    def poly(self, pts, fill=None, outline=None, width=1.0):
        self._add('polygon', 'points="%s"' % _points(pts), fill, outline,
                  width)

    def line(self, pts, color, width=1.5):
        self.shapes.append(
            '  <polyline points="%s" fill="none" %s stroke-width="%s" '
            'stroke-linecap="round" stroke-linejoin="round"/>'
            % (_points(pts), self._paint('stroke', color), _num(width)))

    def svg(self):
        return ('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<svg xmlns="http://www.w3.org/2000/svg" width="16" '
                'height="16" viewBox="0 0 16 16">\n' +
                '\n'.join(self.shapes) + '\n</svg>\n').encode()


def _num(value):
    return ('%.3f' % value).rstrip('0').rstrip('.')


def _points(pts):
    return ' '.join('%s,%s' % (_num(x), _num(y)) for x, y in pts)


def shrink(img, size):
    # premultiplied, so transparent pixels don't bleed dark fringes
    small = img.convert('RGBa').resize((size, size), Image.LANCZOS)
    return small.convert('RGBA')


def darker(c, f=0.65):
    return tuple(int(v * f) for v in c[:3])


def lighter(c, f=0.5):
    return tuple(int(v + (255 - v) * f) for v in c[:3])


# ---- glyphs, each drawn into the 0..16 box of the current transform

def g_dot(c, color, mark=None):
    c.circle(8, 8, 6.5, fill=darker(color))
    c.circle(8, 8, 5.6, fill=color)
    c.circle(6.3, 6.0, 2.0, fill=lighter(color, 0.45))
    c.circle(8, 8, 5.6, outline=darker(color, 0.85), width=0.5)
    if mark == 'clock':
        c.line([(8, 4.6), (8, 8.3), (10.6, 9.6)], WHITE, 1.5)
    elif mark == 'bar':
        c.rect(4.3, 7, 11.7, 9.2, fill=WHITE, r=0.6)
    elif mark:
        c.text(mark, 8, 8.3, 9.5, WHITE)


def g_ring(c, color, mark=None, mark_color=None):
    c.circle(8, 8, 6.3, fill=(225, 232, 242, 210), outline=color, width=1.8)
    if mark:
        c.text(mark, 8, 8.3, 9, mark_color or color)


def g_person(c, color=BLUE, hollow=False):
    if hollow:
        c.circle(8, 5, 3.1, outline=color, width=1.3)
        c.rect(2.8, 9.8, 13.2, 15.2, outline=color, width=1.3, r=3.5)
        return
    c.rect(2.5, 9.2, 13.5, 15.5, fill=color, r=4)
    c.circle(8, 5, 3.6, fill=darker(color, 0.8))
    c.circle(8, 5, 3.0, fill=lighter(color, 0.25))


def g_people(c, a=BLUE, b=TEAL):
    c.push(5, -0.5, 0.7)
    g_person(c, b)
    c.pop()
    c.push(-0.5, 3.2, 0.78)
    g_person(c, a)
    c.pop()


def g_bubble(c, color=BLUE, dots=False, lines=False):
    c.rect(1.2, 2, 14.8, 11.6, fill=color, r=3.5)
    c.poly([(3.5, 10.5), (3.2, 15), (8.5, 10.5)], fill=color)
    c.rect(1.2, 2, 14.8, 11.6, outline=darker(color), width=0.6, r=3.5)
    if dots:
        for x in (4.8, 8, 11.2):
            c.circle(x, 6.8, 1.25, fill=WHITE)
    if lines:
        c.line([(4, 5.3), (12, 5.3)], WHITE, 1.2)
        c.line([(4, 8.3), (9.5, 8.3)], WHITE, 1.2)


def g_doc(c, fill=PAPER, lines=True, color=GREY):
    c.poly([(2.8, 0.8), (9.8, 0.8), (13.2, 4.2), (13.2, 15.2), (2.8, 15.2)],
           fill=fill, outline=darker(color), width=0.8)
    c.poly([(9.6, 0.9), (9.6, 4.4), (13.1, 4.4)], fill=LGREY,
           outline=darker(color), width=0.6)
    if lines:
        for y in (7, 9.5, 12):
            c.line([(5, y), (11, y)], color, 0.9)


def g_folder(c, color=AMBER, open_=False):
    c.poly([(1, 3), (6, 3), (7.5, 4.6), (15, 4.6), (15, 14), (1, 14)],
           fill=darker(color, 0.85))
    if open_:
        c.poly([(2.8, 7), (16, 7), (14, 14), (1, 14)], fill=color)
    else:
        c.rect(1, 6, 15, 14, fill=color, r=1)


def g_gear(c, color=GREY):
    pts = []
    for i in range(32):
        a = math.pi * 2 * i / 32
        r = 7.2 if (i // 2) % 2 == 0 else 5.4
        pts.append((8 + r * math.cos(a + 0.1), 8 + r * math.sin(a + 0.1)))
    c.poly(pts, fill=color, outline=darker(color), width=0.6)
    c.circle(8, 8, 2.4, fill=WHITE, outline=darker(color), width=0.6)


def g_key(c, color=AMBER):
    c.line([(7, 8), (14.5, 8)], darker(color, 0.8), 2.3)
    c.line([(12, 8), (12, 11)], darker(color, 0.8), 1.8)
    c.line([(14.2, 8), (14.2, 10.5)], darker(color, 0.8), 1.8)
    c.circle(4.8, 8, 3.8, fill=color, outline=darker(color), width=0.7)
    c.circle(3.9, 8, 1.2, fill=WHITE)


def g_lock(c, color=AMBER, open_=False):
    if open_:
        c.arc(11, 6, 3.2, 180, 360, DARK, 1.6)
        c.line([(14.2, 6), (14.2, 7.5)], DARK, 1.6)
    else:
        c.arc(8, 6.5, 3.3, 180, 360, DARK, 1.7)
        c.line([(4.7, 6.5), (4.7, 8)], DARK, 1.7)
        c.line([(11.3, 6.5), (11.3, 8)], DARK, 1.7)
    x = 0 if not open_ else -1.5
    c.rect(2.8 + x, 7.4, 13.2 + x, 15.2, fill=color, outline=darker(color),
           width=0.8, r=1.5)
    c.circle(8 + x, 10.7, 1.2, fill=darker(color, 0.5))
    c.line([(8 + x, 11), (8 + x, 13)], darker(color, 0.5), 1.0)


def g_star(c, color=YELLOW, cx=8, cy=8.4, r=7.4):
    pts = []
    for i in range(10):
        a = -math.pi / 2 + math.pi * i / 5
        rr = r if i % 2 == 0 else r * 0.45
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    c.poly(pts, fill=color, outline=darker(color), width=0.7)


def g_magnifier(c, color=DARK):
    c.line([(9.8, 9.8), (14.3, 14.3)], color, 2.6)
    c.circle(6.5, 6.5, 4.8, fill=(220, 235, 250), outline=color, width=1.5)
    c.arc(6.5, 6.5, 2.9, 190, 260, WHITE, 1.0)


def g_clock(c, color=BLUE):
    c.circle(8, 8, 7, fill=color)
    c.circle(8, 8, 5.6, fill=WHITE)
    c.line([(8, 4.2), (8, 8), (10.8, 9.6)], DARK, 1.3)


def g_globe(c, color=BLUE):
    c.circle(8, 8, 7, fill=color)
    c.ellipse(5, 1.2, 11, 14.8, outline=WHITE, width=0.9)
    c.line([(8, 1.3), (8, 14.7)], WHITE, 0.9)
    c.line([(1.3, 8), (14.7, 8)], WHITE, 0.9)
    c.arc(8, -2, 9.5, 55, 125, WHITE, 0.9)
    c.arc(8, 18, 9.5, 235, 305, WHITE, 0.9)
    c.circle(8, 8, 7, outline=darker(color), width=0.7)


def g_envelope(c, color=PAPER):
    c.rect(1, 3.2, 15, 12.8, fill=color, outline=darker(GREY), width=0.8,
           r=0.8)
    c.line([(1.8, 4), (8, 9), (14.2, 4)], darker(GREY), 1.0)


def g_mic(c, color=DARK):
    c.rect(5.6, 1, 10.4, 10, fill=color, r=2.4)
    c.arc(8, 7, 4.5, 0, 180, color, 1.3)
    c.line([(8, 11.5), (8, 14.5)], color, 1.3)
    c.line([(5, 14.5), (11, 14.5)], color, 1.3)


def g_pin(c, color=RED):
    c.line([(8, 8), (8, 15)], DARK, 1.1)
    c.rect(4.5, 6.5, 11.5, 8.6, fill=darker(color), r=0.8)
    c.rect(5.8, 1.5, 10.2, 7.2, fill=color, r=1)
    c.rect(4.6, 0.8, 11.4, 2.8, fill=darker(color), r=0.8)


def g_bookmark(c, color=RED):
    c.poly([(3.5, 1), (12.5, 1), (12.5, 15), (8, 11), (3.5, 15)],
           fill=color, outline=darker(color), width=0.7)


def g_eye(c, color=BLUE, shut=False):
    top = [(1, 8)] + [(8 + 7 * math.cos(a), 8 - 5.2 * math.sin(a))
                      for a in [math.pi * i / 12 for i in range(12, -1, -1)]]
    if shut:
        c.arc(8, 2.5, 8.4, 45, 135, DARK, 1.4)
        for x in (4.5, 8, 11.5):
            c.line([(x, 10.6), (x + (x - 8) * 0.15, 12.6)], DARK, 1.0)
        return
    bottom = [(8 + 7 * math.cos(a), 8 + 5.2 * math.sin(a))
              for a in [math.pi * i / 12 for i in range(0, 13)]]
    c.poly(top + bottom[1:], fill=WHITE, outline=DARK, width=1.0)
    c.circle(8, 8, 3.2, fill=color)
    c.circle(8, 8, 1.4, fill=DARK)
    c.circle(7, 7, 0.7, fill=WHITE)


def g_speaker(c, color=DARK, waves=2):
    c.poly([(1.5, 5.8), (4.5, 5.8), (8.5, 2.3), (8.5, 13.7), (4.5, 10.2),
            (1.5, 10.2)], fill=color)
    for i in range(waves):
        c.arc(8.5, 8, 3 + 2.6 * i, -50, 50, color, 1.2)


def g_arrow(c, direction='right', color=GREEN):
    pts = [(1.5, 6), (8.5, 6), (8.5, 2), (14.8, 8), (8.5, 14), (8.5, 10),
           (1.5, 10)]
    rot = {'right': 0, 'down': 90, 'left': 180, 'up': 270}[direction]
    a = math.radians(rot)
    rp = [(8 + (x - 8) * math.cos(a) - (y - 8) * math.sin(a),
           8 + (x - 8) * math.sin(a) + (y - 8) * math.cos(a)) for x, y in pts]
    c.poly(rp, fill=color, outline=darker(color), width=0.7)


def g_chevrons(c, direction='right', color=BLUE):
    s = 1 if direction == 'right' else -1
    for x0 in (2.5, 8):
        xa = x0 if s > 0 else 16 - x0
        c.line([(xa, 3), (xa + s * 5, 8), (xa, 13)], color, 2.0)


def g_plus(c, color=GREEN):
    c.rect(6.3, 1.5, 9.7, 14.5, fill=color, r=0.8)
    c.rect(1.5, 6.3, 14.5, 9.7, fill=color, r=0.8)


def g_minus(c, color=RED):
    c.rect(1.5, 6.3, 14.5, 9.7, fill=color, r=0.8)


def g_check(c, color=GREEN, width=2.6):
    c.line([(2.2, 8.5), (6.2, 12.5), (13.8, 3.8)], color, width)


def g_cross(c, color=RED, width=2.6):
    c.line([(3, 3), (13, 13)], color, width)
    c.line([(13, 3), (3, 13)], color, width)


def g_sign(c, color, mark, mark_color=WHITE, size=11):
    c.circle(8, 8, 7.2, fill=color)
    c.circle(8, 8, 7.2, outline=darker(color), width=0.7)
    if mark == 'check':
        c.push(2.5, 2.5, 0.69)
        g_check(c, mark_color)
        c.pop()
    elif mark == 'cross':
        c.push(3, 3, 0.62)
        g_cross(c, mark_color)
        c.pop()
    else:
        c.text(mark, 8, 8.4, size, mark_color)


def g_power(c, color=RED):
    c.arc(8, 8.6, 5.8, -60, 240, color, 2.0)
    c.line([(8, 1.5), (8, 8)], color, 2.0)


def g_refresh(c, color=GREEN):
    c.arc(8, 8, 5.6, 40, 330, color, 2.2)
    c.poly([(10.5, 1.2), (15, 5.6), (9.4, 7.0)], fill=color)


def g_undo(c, color=BLUE):
    c.line([(5, 5.5), (10, 5.5)], color, 2.0)
    c.arc(10, 9.5, 4, 270, 450, color, 2.0)
    c.line([(10, 13.5), (6, 13.5)], color, 2.0)
    c.poly([(0.8, 5.5), (5.8, 1.5), (5.8, 9.5)], fill=color)


def g_voice(c, color=BLUE):
    c.push(-1.5, 1, 0.85)
    g_person(c, color)
    c.pop()
    for i in range(2):
        c.arc(9.5, 5.5, 2.6 + 2.4 * i, -50, 50, GREEN, 1.2)


def g_octagon(c, color=RED):
    pts = [(8 + 7.3 * math.cos(math.pi / 8 + i * math.pi / 4),
            8 + 7.3 * math.sin(math.pi / 8 + i * math.pi / 4))
           for i in range(8)]
    c.poly(pts, fill=color, outline=darker(color), width=0.7)
    c.rect(4, 6.8, 12, 9.2, fill=WHITE, r=0.5)


def g_trash(c, color=GREY):
    c.rect(3.5, 4.5, 12.5, 15, fill=color, outline=darker(color),
           width=0.7, r=1)
    c.rect(2, 2.6, 14, 4.4, fill=darker(color), r=0.6)
    c.rect(6, 1, 10, 3, fill=darker(color), r=0.6)
    for x in (6, 8, 10):
        c.line([(x, 6.8), (x, 12.8)], WHITE, 0.9)


def g_pencil(c, color=AMBER):
    c.poly([(11.5, 1.5), (14.5, 4.5), (5, 14), (2, 11)], fill=color,
           outline=darker(color), width=0.7)
    c.poly([(2, 11), (5, 14), (1.2, 14.8)], fill=(240, 210, 170))
    c.poly([(1.6, 13.5), (2.5, 14.4), (1.2, 14.8)], fill=DARK)
    c.poly([(11.5, 1.5), (14.5, 4.5), (13, 6), (10, 3)], fill=(235, 120, 140))


def g_floppy(c, color=BLUE):
    c.poly([(1.5, 1.5), (12.5, 1.5), (14.5, 3.5), (14.5, 14.5), (1.5, 14.5)],
           fill=color, outline=darker(color), width=0.7)
    c.rect(4, 1.5, 11.5, 6, fill=LGREY)
    c.rect(9, 2.2, 10.5, 5.2, fill=darker(color))
    c.rect(3.5, 8.5, 12.5, 14.5, fill=WHITE)


def g_tray(c, direction, color=GREEN):
    c.line([(1.8, 10), (1.8, 14.2), (14.2, 14.2), (14.2, 10)], DARK, 1.4)
    if direction == 'up':
        c.poly([(8, 0.8), (13, 6), (10, 6), (10, 11.5), (6, 11.5), (6, 6),
                (3, 6)], fill=color, outline=darker(color), width=0.6)
    else:
        c.poly([(8, 12), (13, 6.8), (10, 6.8), (10, 1), (6, 1), (6, 6.8),
                (3, 6.8)], fill=color, outline=darker(color), width=0.6)


def g_share(c, color=BLUE):
    c.line([(4, 8), (12, 3.5)], color, 1.3)
    c.line([(4, 8), (12, 12.5)], color, 1.3)
    for x, y in ((4, 8), (12, 3.5), (12, 12.5)):
        c.circle(x, y, 2.5, fill=color)


def g_play(c, color=GREEN):
    c.poly([(3.5, 1.8), (14, 8), (3.5, 14.2)], fill=color,
           outline=darker(color), width=0.8)


def g_camera(c, color=DARK):
    c.rect(1, 4, 10.5, 12, fill=color, r=1.5)
    c.poly([(10, 8), (15, 4.5), (15, 11.5)], fill=color)
    c.circle(4, 6.5, 1, fill=RED)


def g_phone(c, color=GREEN):
    c.line([(3.6, 3.6), (3.4, 7.5), (6.2, 11.2), (9.5, 12.7)], color, 2.6)
    c.rect(1.2, 1.8, 6, 5.4, fill=color, r=1.2)
    c.rect(9.4, 10.2, 13.8, 14.8, fill=color, r=1.2)


def g_terminal(c, color=DARK):
    c.rect(0.8, 2, 15.2, 14, fill=color, r=1.5)
    c.line([(3.5, 5.5), (6.5, 8), (3.5, 10.5)], (120, 230, 120), 1.3)
    c.line([(8, 11), (12, 11)], WHITE, 1.2)


def g_puzzle(c, color=GREEN):
    c.rect(1.5, 4.5, 11.5, 14.5, fill=color, r=1)
    c.circle(6.5, 3.4, 2.3, fill=color)
    c.circle(12.4, 9.5, 2.3, fill=color)
    c.circle(1.5, 9.5, 1.9, fill=(0, 0, 0, 0))
    c.circle(6.5, 14.5, 1.9, fill=(0, 0, 0, 0))


def g_wrench(c, color=GREY):
    c.line([(3, 13), (9.5, 6.5)], color, 2.8)
    c.circle(10.8, 5.2, 4.2, fill=color)
    c.poly([(11, 0), (16, 0), (16, 5)], fill=(0, 0, 0, 0))
    c.circle(12.2, 3.8, 1.8, fill=(0, 0, 0, 0))
    c.circle(3, 13, 0.8, fill=WHITE)


def g_list(c, color=BLUE, dots=(GREEN, AMBER, GREY)):
    for i, y in enumerate((3, 8, 13)):
        c.circle(3, y, 1.8, fill=dots[i % len(dots)])
        c.line([(6.5, y), (14, y)], color, 1.6)


def g_card(c, color=BLUE):
    c.rect(0.8, 2.5, 15.2, 13.5, fill=PAPER, outline=darker(GREY), width=0.8,
           r=1.2)
    c.push(1.8, 4.2, 0.45)
    g_person(c, color)
    c.pop()
    for y in (5.5, 8, 10.5):
        c.line([(10, y), (13.3, y)], GREY, 0.9)


def g_letters(c, s, color=DARK, size=10, cx=8, cy=8.4, font=BOLD_FONT):
    c.text(s, cx, cy, size, color, font)


def g_note(c, color=PURPLE):
    c.line([(6.5, 12), (6.5, 2.5), (13, 1.2), (13, 10.5)], color, 1.5)
    c.ellipse(2, 10, 7.4, 14.5, fill=color)
    c.ellipse(8.6, 8.6, 14, 13, fill=color)


def g_checkbox(c, state):
    c.rect(1.5, 1.5, 14.5, 14.5, fill=WHITE, outline=DARK, width=1.1, r=1.5)
    if state == 'check':
        c.push(2.3, 2.3, 0.72)
        g_check(c, GREEN)
        c.pop()
    elif state == 'invert':
        c.poly([(3, 13), (13, 3), (13, 13)], fill=BLUE)


def g_cursor(c, color=DARK):
    c.poly([(3, 1), (3, 13.5), (6.2, 10.4), (8.6, 15), (10.6, 14),
            (8.3, 9.5), (12.6, 9.5)], fill=WHITE, outline=color, width=1.0)


def g_bell(c, color=AMBER):
    c.poly([(3, 12), (4.2, 10), (4.2, 6.5), (5.5, 3.6), (8, 2.6),
            (10.5, 3.6), (11.8, 6.5), (11.8, 10), (13, 12)], fill=color,
           outline=darker(color), width=0.8)
    c.circle(8, 13.3, 1.6, fill=darker(color))
    c.circle(8, 1.8, 0.9, fill=darker(color))


def g_face(c, color=YELLOW, mood='smile'):
    c.circle(8, 8, 7.1, fill=color, outline=darker(color, 0.6), width=0.8)
    c.ellipse(5, 4.4, 6.6, 7.4, fill=DARK)
    c.ellipse(9.4, 4.4, 11, 7.4, fill=DARK)
    c.arc(8, 8, 4.3, 25, 155, DARK, 1.2)


def g_window(c, color=BLUE):
    c.rect(1, 2, 15, 14, fill=WHITE, outline=DARK, width=0.9, r=1)
    c.rect(1, 2, 15, 5, fill=color, r=1)


def g_printer(c, color=GREY):
    c.rect(4, 1, 12, 6, fill=WHITE, outline=DARK, width=0.8)
    c.rect(1, 5.5, 15, 12, fill=color, outline=darker(color), width=0.8,
           r=1.2)
    c.rect(4, 9.5, 12, 15, fill=WHITE, outline=DARK, width=0.8)
    c.line([(5.5, 12), (10.5, 12)], GREY, 0.8)
    c.circle(13, 7.5, 0.7, fill=GREEN)


def g_palette(c, color=(225, 190, 140)):
    c.ellipse(1, 2, 15, 14.5, fill=color, outline=darker(color), width=0.8)
    c.circle(10.5, 10.5, 1.8, fill=(0, 0, 0, 0))
    for (x, y), col in zip(((4.5, 6.5), (7.5, 4.5), (11, 5), (4.8, 10.2)),
                           (RED, AMBER, GREEN, BLUE)):
        c.circle(x, y, 1.4, fill=col)


def g_board(c):
    c.rect(1, 1.5, 15, 12, fill=WHITE, outline=DARK, width=1.0, r=0.8)
    c.line([(3.5, 8.5), (6, 4.5), (8.5, 8), (11.5, 4)], BLUE, 1.1)
    c.line([(5, 12), (3.5, 15)], DARK, 1.0)
    c.line([(11, 12), (12.5, 15)], DARK, 1.0)


def g_picture(c):
    c.rect(1, 2.5, 15, 13.5, fill=(190, 225, 250), outline=DARK, width=0.9)
    c.poly([(1.5, 13), (6, 7), (9, 10.5), (11, 8.5), (14.5, 13)],
           fill=GREEN)
    c.circle(11.5, 5.5, 1.6, fill=YELLOW)


def g_layers(c, front, arrow):
    back_c, front_c = (LGREY, BLUE) if front else (BLUE, LGREY)
    c.rect(1, 1, 9.5, 9.5, fill=back_c, outline=DARK, width=0.7)
    c.rect(5, 5, 13.5, 13.5, fill=front_c, outline=DARK, width=0.7)
    if arrow:
        g_small_arrow(c, 'up' if front else 'down', 12.5, 4.5)


def g_small_arrow(c, direction, x, y, color=GREEN):
    s = -1 if direction == 'up' else 1
    c.line([(x, y - 3 * s), (x, y + 2.2 * s)], color, 1.5)
    c.poly([(x - 2.4, y + 1.2 * s), (x + 2.4, y + 1.2 * s),
            (x, y + 4 * s)], fill=color)


def g_crop(c, color=DARK):
    c.line([(4, 1), (4, 12), (15, 12)], color, 1.6)
    c.line([(1, 4), (12, 4), (12, 15)], color, 1.6)


def g_frame(c, color=BROWN):
    c.rect(1, 1, 15, 15, fill=color, r=0.5)
    c.rect(3.5, 3.5, 12.5, 12.5, fill=(190, 225, 250))


def g_plane(c, color=BLUE):
    c.poly([(1, 7.5), (15, 1.5), (10, 14.5), (7.6, 9.2)], fill=color,
           outline=darker(color), width=0.6)
    c.line([(7.6, 9.2), (15, 1.5)], WHITE, 0.8)


def g_clipboard(c):
    c.rect(2.5, 2, 13.5, 15.2, fill=BROWN, r=1.2)
    c.rect(4, 3.5, 12, 14, fill=PAPER)
    c.rect(5.5, 1, 10.5, 4, fill=GREY, r=0.8)


def g_keyboard(c):
    c.rect(0.5, 4, 15.5, 12.5, fill=LGREY, outline=DARK, width=0.8, r=1.2)
    for y in (6, 8.2):
        for x in range(2, 15, 2):
            c.rect(x, y, x + 1.2, y + 1.2, fill=DARK)
    c.rect(4, 10.4, 12, 11.4, fill=DARK)


def g_door(c):
    c.rect(2, 1, 9, 15, fill=BROWN, outline=darker(BROWN), width=0.7)
    c.circle(7.5, 8.5, 0.7, fill=YELLOW)
    c.push(6, 4, 0.62)
    g_arrow(c, 'right', RED)
    c.pop()


def g_shapes(c, kind):
    if kind == 'path':
        c.line([(1.5, 13), (4, 5), (8, 11), (11, 3), (14.5, 9)], BLUE, 1.4)
    elif kind == 'line':
        c.line([(2, 14), (14, 2)], BLUE, 1.4)
        c.rect(0.8, 12.8, 3.4, 15.4, fill=DARK)
        c.rect(12.6, 0.6, 15.2, 3.2, fill=DARK)
    elif kind == 'ellipse':
        c.ellipse(1, 3.5, 15, 12.5, outline=BLUE, width=1.4)
    elif kind == 'circle':
        c.circle(8, 8, 6.6, outline=BLUE, width=1.4)
    elif kind == 'rect':
        c.rect(1.5, 3, 14.5, 13, outline=BLUE, width=1.4)


def g_group(c, together):
    if together:
        for x in range(1, 15, 3):
            c.line([(x, 1), (x + 1.5, 1)], DARK, 0.8)
            c.line([(x, 15), (x + 1.5, 15)], DARK, 0.8)
            c.line([(1, x), (1, x + 1.5)], DARK, 0.8)
            c.line([(15, x), (15, x + 1.5)], DARK, 0.8)
        c.rect(3, 3, 8.5, 8.5, fill=BLUE)
        c.circle(10.5, 10.5, 3, fill=GREEN)
    else:
        c.rect(1, 1, 6.5, 6.5, fill=BLUE)
        c.circle(12, 12, 3, fill=GREEN)


def g_move(c, color=DARK):
    c.line([(8, 2), (8, 14)], color, 1.3)
    c.line([(2, 8), (14, 8)], color, 1.3)
    for a in (0, 90, 180, 270):
        r = math.radians(a)
        tip = (8 + 7.2 * math.cos(r), 8 + 7.2 * math.sin(r))
        l1 = (8 + 4.4 * math.cos(r) - 2.6 * math.sin(r),
              8 + 4.4 * math.sin(r) + 2.6 * math.cos(r))
        l2 = (8 + 4.4 * math.cos(r) + 2.6 * math.sin(r),
              8 + 4.4 * math.sin(r) - 2.6 * math.cos(r))
        c.poly([tip, l1, l2], fill=color)


def g_scale(c, color=DARK):
    c.rect(1, 6, 10, 15, outline=GREY, width=1.0)
    c.line([(5, 11), (13.5, 2.5)], color, 1.4)
    c.poly([(15, 1), (9, 2), (14, 7)], fill=color)


def g_scroll(c, color=DARK):
    c.line([(8, 3), (8, 13)], color, 1.4)
    c.poly([(8, 0.5), (12, 5), (4, 5)], fill=color)
    c.poly([(8, 15.5), (12, 11), (4, 11)], fill=color)


def g_eraser(c):
    c.poly([(1.5, 10.5), (9, 3), (14.5, 8.5), (7, 16)], fill=(240, 140, 160),
           outline=darker((240, 140, 160)), width=0.7)
    c.poly([(1.5, 10.5), (4.5, 7.5), (10, 13), (7, 16)], fill=LGREY)


def g_brush_window(c):
    g_window(c, PURPLE)
    c.rect(3, 7, 7.5, 12, fill=AMBER)
    c.rect(8.5, 7, 13, 12, fill=TEAL)


def g_toolbars(c):
    g_window(c, GREY)
    for x in (2.5, 6, 9.5):
        c.rect(x, 6, x + 2.5, 8.5, fill=BLUE)


def g_compact(c, color=DARK):
    c.line([(2, 8), (14, 8)], color, 1.2)
    c.poly([(8, 6.5), (4.5, 1.5), (11.5, 1.5)], fill=color)
    c.poly([(8, 9.5), (4.5, 14.5), (11.5, 14.5)], fill=color)


def g_triangle(c, direction, color=DARK, hollow=False):
    if direction == 'right':
        pts = [(5, 3), (12, 8), (5, 13)]
    else:
        pts = [(3, 5), (13, 5), (8, 12)]
    if hollow:
        c.poly(pts, outline=color, width=1.1)
    else:
        c.poly(pts, fill=color)


def g_groups(c):
    for y in (1.5, 8.5):
        c.push(-1, y, 0.45)
        g_triangle(c, 'down', GREY)
        c.pop()
        c.rect(6, y + 1.2, 15, y + 4.2, fill=BLUE, r=1)
        c.line([(7.5, y + 5.6), (14, y + 5.6)], GREY, 0.8)


def g_location(c, color=RED):
    c.circle(8, 6, 5, fill=color)
    c.poly([(3.6, 8.2), (12.4, 8.2), (8, 15.5)], fill=color)
    c.circle(8, 6, 2, fill=WHITE)


def g_xml_doc(c):
    g_doc(c, lines=False)
    c.text('</>', 8, 10, 7.5, BLUE)


def g_headline(c):
    g_doc(c, lines=False)
    c.rect(3.6, 5, 12.4, 8, fill=RED)
    for y in (10.3, 12.6):
        c.line([(5, y), (11, y)], GREY, 0.9)


# ---- badges in the lower right corner

def badge(c, kind, color=None):
    cx, cy, r = 11.6, 11.6, 4.2
    fills = {'plus': GREEN, 'minus': RED, 'check': GREEN, 'cross': RED,
             'question': BLUE, 'gear': None, 'pencil': None, 'lock': None,
             'eye': None, 'arrow': BLUE, 'save': None, 'refresh': GREEN,
             'rec': RED, 'slash': RED, 'search': None,
             'share': None, 'clock': None}
    fill = color or fills.get(kind)
    if fill:
        c.circle(cx, cy, r + 0.6, fill=WHITE)
        c.circle(cx, cy, r, fill=fill)
    c.push(cx - r, cy - r, (2 * r) / 16)
    if kind == 'plus':
        c.push(3, 3, 0.62)
        g_plus(c, WHITE)
        c.pop()
    elif kind == 'minus':
        c.push(3, 3, 0.62)
        g_minus(c, WHITE)
        c.pop()
    elif kind == 'check':
        c.push(2.5, 2.5, 0.69)
        g_check(c, WHITE, 3)
        c.pop()
    elif kind == 'cross':
        c.push(3, 3, 0.62)
        g_cross(c, WHITE, 3.2)
        c.pop()
    elif kind == 'question':
        c.text('?', 8, 8.6, 13, WHITE)
    elif kind == 'arrow':
        c.push(2, 2, 0.75)
        g_arrow(c, 'right', WHITE)
        c.pop()
    elif kind == 'refresh':
        c.push(2, 2, 0.75)
        g_refresh(c, WHITE)
        c.pop()
    elif kind == 'rec':
        pass
    elif kind == 'slash':
        c.line([(3.5, 12.5), (12.5, 3.5)], WHITE, 3)
    else:
        glyph = {'pencil': g_pencil, 'lock': g_lock, 'eye': g_eye,
                 'gear': g_gear,
                 'save': g_floppy, 'search': g_magnifier, 'share': g_share,
                 'clock': g_clock}[kind]
        c.push(-1, -1, 1.12)
        glyph(c)
        c.pop()
    c.pop()


def with_badge(glyph, kind, *args, scale=0.86, color=None):
    def draw(c):
        c.push(0, 0, scale)
        glyph(c, *args)
        c.pop()
        badge(c, kind, color)
    return draw


# ---- the program's own mark: a rounded speech bubble with a "K"

LOGO_A = (25, 135, 160)
LOGO_B = (90, 195, 170)


def g_logo(c, detail=False):
    c.rect(0.8, 0.8, 15.2, 12.6, fill=darker(LOGO_A, 0.8), r=4)
    c.poly([(3.5, 11), (3, 15.4), (8.5, 11.5)], fill=darker(LOGO_A, 0.8))
    c.rect(1.4, 1.4, 14.6, 12, fill=LOGO_A, r=3.6)
    c.ellipse(2.2, 1.8, 13.8, 7.5, fill=LOGO_B + (90,))
    c.line([(5.6, 3.6), (5.6, 9.8)], WHITE, 2.0)
    c.line([(10.6, 3.5), (6.2, 7.0), (10.8, 10)], WHITE, 2.0)
    if detail:
        c.circle(13.2, 3.0, 1.4, fill=(250, 200, 70))


def g_media_logo(c):
    c.rect(0.8, 0.8, 15.2, 15.2, fill=PURPLE, r=3.5)
    for i, h in enumerate((3, 6, 9, 5, 7, 3)):
        x = 3 + i * 2
        c.line([(x, 8 - h / 2), (x, 8 + h / 2)], WHITE, 1.2)


# ---- pictures by icon name

def system_recipes():
    def r(fn, *a):
        return lambda c: fn(c, *a)

    def face(c):
        g_face(c)

    return {
        'kiv/appearance': g_brush_window,
        'kiv/account': with_badge(g_person, 'gear', BLUE),
        'kiv/action_direct_presence': with_badge(g_dot, 'arrow', GREEN),
        'kiv/statusmsg': r(g_bubble, GREEN, False, True),
        'kiv/addContact': with_badge(g_person, 'plus', BLUE),
        'kiv/add': r(g_plus, GREEN),
        'kiv/arrowUp': r(g_arrow, 'up', BLUE),
        'kiv/arrowDown': r(g_arrow, 'down', BLUE),
        'kiv/arrowLeft': r(g_arrow, 'left', BLUE),
        'kiv/arrowRight': r(g_arrow, 'right', BLUE),
        'kiv/profile': with_badge(g_person, 'pencil', TEAL),
        'kiv/clearChat': with_badge(g_bubble, 'cross', BLUE),
        'kiv/compact': g_compact,
        'kiv/default_avatar': lambda c: (
            c.rect(0, 0, 16, 16, fill=LGREY, r=2), g_person(c, GREY)),
        'kiv/disco': with_badge(g_globe, 'search', BLUE),
        'kiv/events': g_bell,
        'kiv/groupChat': lambda c: (
            c.push(4, 0, 0.75), g_bubble(c, TEAL), c.pop(),
            c.push(0, 3.5, 0.75), g_bubble(c, BLUE, True), c.pop()),
        'kiv/help': r(g_sign, BLUE, '?'),
        'kiv/history': with_badge(g_doc, 'clock'),
        'kiv/manageContact': with_badge(g_person, 'pencil', BLUE),
        'kiv/notification_chat_delivery_ok': r(g_check, GREEN),
        'kiv/notification_chat_info': r(g_sign, BLUE, 'i'),
        'kiv/notification_chat_receive': r(g_arrow, 'left', GREEN),
        'kiv/notification_chat_send': r(g_arrow, 'right', BLUE),
        'kiv/notification_chat_time': g_clock,
        'kiv/notification_chat_delivery_ok_encrypted':
            with_badge(g_check, 'lock', GREEN),
        'kiv/notification_chat_receive_encrypted':
            with_badge(g_arrow, 'lock', 'left', GREEN),
        'kiv/notification_chat_send_encrypted':
            with_badge(g_arrow, 'lock', 'right', BLUE),
        'kiv/action_muc_hide': with_badge(g_people, 'minus'),
        'kiv/action_muc_leave': g_door,
        'kiv/action_muc_show': with_badge(g_people, 'eye'),
        'kiv/action_templates': lambda c: (
            c.push(2, 0, 0.85), g_doc(c), c.pop(),
            c.push(0, 2.4, 0.85), g_doc(c), c.pop()),
        'kiv/action_templates_edit': with_badge(g_doc, 'pencil'),
        'kiv/shortcuts': g_keyboard,
        'kiv/vCard': g_card,
        'kiv/jabber': r(g_sign, TEAL, 'J'),
        'kiv/options': g_gear,
        'kiv/roster_icon': g_list,
        'kiv/toolbars': g_toolbars,
        'kiv/configure-room': with_badge(g_people, 'gear'),
        'kiv/keys64': g_key,
        'kiv/pgp': r(g_key, AMBER),
        'kiv/gpg-yes': with_badge(g_key, 'check', AMBER),
        'kiv/gpg-no': with_badge(g_key, 'cross', AMBER),
        'kiv/keyBad': with_badge(g_key, 'cross', RED),
        'kiv/keyUnknown': with_badge(g_key, 'question', GREY),
        'kiv/playSounds': g_speaker,
        'kiv/voice': g_voice,
        'kiv/main': g_logo,
        'kiv/quit': g_power,
        'kiv/register': with_badge(g_doc, 'pencil'),
        'kiv/reload': g_refresh,
        'kiv/stop': g_octagon,
        'kiv/remove': g_trash,
        'kiv/search': g_magnifier,
        'kiv/status': lambda c: (
            c.push(-0.5, -0.5, 0.6), g_dot(c, GREEN), c.pop(),
            c.push(6.9, -0.5, 0.6), g_dot(c, AMBER), c.pop(),
            c.push(3.2, 6.4, 0.6), g_dot(c, RED), c.pop()),
        'kiv/sendMessage': with_badge(g_envelope, 'arrow'),
        'kiv/start-chat': with_badge(g_bubble, 'plus', BLUE),
        'kiv/cryptoYes': r(g_lock, GREEN),
        'kiv/cryptoNo': r(g_lock, GREY, True),
        'kiv/time': g_clock,
        'kiv/www': g_globe,
        'kiv/xml': g_xml_doc,
        'kiv/smile': face,
        'kiv/email': g_envelope,
        'kiv/ok': r(g_check, GREEN),
        'kiv/done': r(g_sign, GREEN, 'check'),
        'kiv/closetab': lambda c: (
            c.rect(1, 3, 15, 15, fill=LGREY, outline=GREY, width=0.8, r=2),
            c.push(4, 5, 0.5), g_cross(c, DARK, 3), c.pop()),
        'kiv/cancel': r(g_sign, RED, 'cross'),
        'kiv/close': r(g_cross, DARK, 2.2),
        'kiv/apply': r(g_check, BLUE),
        'kiv/info': r(g_sign, BLUE, 'i'),
        'kiv/browse': r(g_folder, AMBER, True),
        'kiv/play': g_play,
        'kiv/eye': g_eye,
        'kiv/upload': r(g_tray, 'up', BLUE),
        'kiv/share_file': with_badge(g_doc, 'share'),
        'kiv/download': r(g_tray, 'down', GREEN),
        'kiv/filemanager': lambda c: (
            g_folder(c), c.push(5, 5.5, 0.55), g_doc(c), c.pop()),
        'kiv/command': g_terminal,
        'kiv/action_button_send': g_plane,
        'kiv/autojid': r(g_letters, '@', BLUE, 15),
        'kiv/ignore_global_actions': with_badge(g_bell, 'slash'),
        'kiv/roster': g_list,
        'kiv/plugins': g_puzzle,
        'kiv/advanced': g_wrench,
        'kiv/advanced-plus': with_badge(g_wrench, 'plus'),
        'kiv/avcall': g_camera,
        'kiv/bookmarks': g_bookmark,
        'kiv/show_self': r(g_person, TEAL),
        'kiv/show_offline': r(g_person, GREY),
        'kiv/show_away': r(g_person, AMBER),
        'kiv/show_hidden': r(g_person, GREY, True),
        'kiv/publishTune': with_badge(g_note, 'share'),
        'kiv/save': g_floppy,
        'kiv/export': lambda c: (
            c.push(0, 0, 0.85), g_doc(c), c.pop(),
            c.push(7, 6, 0.55), g_arrow(c, 'right', GREEN), c.pop()),
        'kiv/import': lambda c: (
            c.push(3, 0, 0.85), g_doc(c), c.pop(),
            c.push(0, 6, 0.55), g_arrow(c, 'right', BLUE), c.pop()),
        'kiv/text': r(g_letters, 'T', DARK, 15),
        'kiv/enable-groups': g_groups,
        'kiv/bookmark_add': with_badge(g_bookmark, 'plus'),
        'kiv/bookmark_remove': with_badge(g_bookmark, 'minus'),
        'kiv/whiteboard': g_board,
        'kiv/saveBoard': with_badge(g_board, 'save'),
        'kiv/select': g_cursor,
        'kiv/translate': g_move,
        'kiv/rotate': r(g_refresh, DARK),
        'kiv/scale': g_scale,
        'kiv/scroll': g_scroll,
        'kiv/erase': g_eraser,
        'kiv/drawPaths': r(g_shapes, 'path'),
        'kiv/drawLines': r(g_shapes, 'line'),
        'kiv/drawEllipses': r(g_shapes, 'ellipse'),
        'kiv/drawCircles': r(g_shapes, 'circle'),
        'kiv/drawRectangles': r(g_shapes, 'rect'),
        'kiv/addText': with_badge(g_letters, 'plus', 'T', DARK, 15),
        'kiv/addImage': with_badge(g_picture, 'plus'),
        'kiv/bringForwards': r(g_layers, True, False),
        'kiv/bringToFront': r(g_layers, True, True),
        'kiv/sendBackwards': r(g_layers, False, False),
        'kiv/sendToBack': r(g_layers, False, True),
        'kiv/group': r(g_group, True),
        'kiv/ungroup': r(g_group, False),
        'kiv/action_contacts_manager': with_badge(g_list, 'gear'),
        'kiv/cm_check': r(g_checkbox, 'check'),
        'kiv/cm_invertcheck': r(g_checkbox, 'invert'),
        'kiv/cm_uncheck': r(g_checkbox, 'none'),
        'kiv/cm_export': lambda c: (
            c.push(0, 0, 0.85), g_list(c), c.pop(),
            c.push(7, 6, 0.55), g_arrow(c, 'right', GREEN), c.pop()),
        'kiv/cm_import': with_badge(g_list, 'arrow'),
        'kiv/mic': g_mic,
        'kiv/pin': g_pin,
        'kiv/action_paste_and_send': with_badge(g_clipboard, 'arrow'),
        'kiv/mic_rec': with_badge(g_mic, 'rec'),
        'kiv/action_vcard_restore': with_badge(g_card, 'refresh'),
        'kiv/action_vcard_save_as': with_badge(g_card, 'save'),
        'kiv/doubleNextArrow': r(g_chevrons, 'right'),
        'kiv/doubleBackArrow': r(g_chevrons, 'left'),
        'kiv/crop': g_crop,
        'kiv/draw': g_pencil,
        'kiv/frame': g_frame,
        'kiv/palette': g_palette,
        'kiv/undo': g_undo,
        'kiv/print': g_printer,
        'pep/geolocation': g_location,
        'pep/activities': None,  # an emoji, see EMOJI_PICTURES
        'pep/mood': face,
        'pep/tune': g_note,
        'loggerplugin/openlog': with_badge(g_doc, 'search'),
    }


EMOJI_PICTURES = {'pep/activities': '\U0001F3C3'}

# Larger pictures: (size, drawing)
SIZED = {
    'kiv/logo_16': (16, g_logo), 'kiv/logo_32': (32, g_logo),
    'kiv/logo_48': (48, g_logo), 'kiv/logo_64': (64, g_logo),
    'kiv/logo_128': (128, g_logo), 'kiv/logo': (128, g_logo),
    'kiv/kivora_logo': (128, lambda c: g_logo(c, True)),
    'kiv/gst_logo': (32, g_media_logo), 'kiv/keys64': (64, g_key),
    'clients/kiv': (16, g_logo),
}


def status_recipes():
    def r(fn, *a):
        return lambda c: fn(c, *a)

    def christmas(c):
        g_dot(c, GREEN)
        c.poly([(3.5, 5), (9.5, 0.3), (12.5, 5)], fill=RED)
        c.rect(3, 4.3, 13, 6, fill=WHITE, r=0.8)
        c.circle(9.6, 0.9, 1.0, fill=WHITE)

    return {
        'status/online': r(g_dot, GREEN),
        'status/online-christmas': christmas,
        'status/offline': r(g_dot, GREY),
        'status/away': r(g_dot, AMBER, 'clock'),
        'status/xa': r(g_dot, (215, 90, 35), 'clock'),
        'status/dnd': r(g_dot, RED, 'bar'),
        'status/invisible': r(g_ring, (105, 120, 150)),
        'status/chat': lambda c: (
            g_dot(c, (30, 185, 90)), c.push(4, 4, 0.5),
            g_bubble(c, WHITE), c.pop()),
        'status/ask': r(g_dot, (95, 130, 190), '?'),
        'status/noauth': r(g_ring, GREY, '?', DARK),
        'status/error': r(g_dot, RED, '!'),
        'kiv/chat': r(g_bubble, BLUE, True),
        'kiv/message': g_envelope,
        'kiv/headline': g_headline,
        'kiv/file': with_badge(g_doc, 'arrow', scale=0.9),
        'kiv/system': r(g_sign, TEAL, 'i'),
        'kiv/call': g_phone,
        'kiv/connect': r(g_dot, GREY),
        'kiv/groupClosed': r(g_triangle, 'right', GREY),
        'kiv/groupEmpty': r(g_triangle, 'right', GREY, True),
        'kiv/groupOpen': r(g_triangle, 'down', GREY),
        'kiv/typing': r(g_bubble, GREY, True),
    }


def affiliation_recipes():
    def crown(c):
        c.poly([(1.5, 4), (5, 8), (8, 2.5), (11, 8), (14.5, 4), (13, 13),
                (3, 13)], fill=YELLOW, outline=darker(YELLOW), width=0.8)
        c.circle(8, 10, 1.2, fill=RED)

    def shield(c):
        c.poly([(8, 1), (14, 3.2), (13.2, 9.5), (8, 15), (2.8, 9.5),
                (2, 3.2)], fill=BLUE, outline=darker(BLUE), width=0.8)
        g_star(c, WHITE, 8, 7.6, 4.2)

    def outcast(c):
        c.circle(8, 8, 6.6, outline=RED, width=2.0)
        c.line([(3.4, 12.6), (12.6, 3.4)], RED, 2.0)

    return {
        'affiliation/owner': crown,
        'affiliation/admin': shield,
        'affiliation/member': lambda c: g_person(c, GREEN),
        'affiliation/noaffiliation': lambda c: g_person(c, GREY, True),
        'affiliation/outcast': outcast,
    }


def client_colour(name):
    h = int(hashlib.sha1(name.encode()).hexdigest()[:4], 16) / 65535.0
    r, g, b = colorsys.hsv_to_rgb(h, 0.6, 0.72)
    return (int(r * 255), int(g * 255), int(b * 255))


def client_recipe(name):
    letters = CLIENT_LETTERS[name]
    colour = client_colour(name)

    def draw(c):
        c.rect(0.5, 0.5, 15.5, 15.5, fill=colour, r=3.5)
        size = 12 if len(letters) == 1 else 9
        c.text(letters, 8, 8.6, size, WHITE,
               BOLD_FONT if len(letters) == 1 else
               '/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf')
    return draw


# ---------------------------------------------------------------- pictures

_emoji_font = None


def emoji_image(text, size=16):
    global _emoji_font
    if _emoji_font is None:
        # the font is a bitmap font with strikes at 109 px only
        _emoji_font = ImageFont.truetype(EMOJI_FONT, 109)
    big = Image.new('RGBA', (300, 300), (0, 0, 0, 0))
    ImageDraw.Draw(big).text((150, 150), text, font=_emoji_font,
                             embedded_color=True, anchor='mm')
    bbox = big.getchannel('A').getbbox()
    if bbox is None:
        raise SystemExit('gen-artwork: the emoji font has no picture for %r'
                         % text)
    big = big.crop(bbox)
    side = max(big.size)
    square = Image.new('RGBA', (side, side), (0, 0, 0, 0))
    square.paste(big, ((side - big.size[0]) // 2, (side - big.size[1]) // 2))
    return shrink(square, size)


def draw_image(fn, size=16):
    c = Canvas(size)
    fn(c)
    return c.image()


def faded(img, alpha):
    out = img.copy()
    out.putalpha(out.getchannel('A').point(lambda v: v * alpha // 100))
    return out


def strip(frames):
    h = frames[0].size[1]
    out = Image.new('RGBA', (h * len(frames), h), (0, 0, 0, 0))
    for i, f in enumerate(frames):
        out.paste(f, (i * h, 0))
    return out


# Animations are horizontal strips of square frames. The program drops the
# first frame of every built-in animation, so frame 0 is the still picture
# and the rest is what plays (120 ms a frame, looping).

def blink_frames(still):
    off = faded(still, 25)
    return [still] + [still] * 4 + [off] * 3


def spinner_frames(colour, centre=None):
    frames = []
    for step in range(-1, 8):
        c = Canvas(16)
        if centre:
            centre(c)
        for i in range(8):
            a = math.pi * 2 * i / 8 - math.pi / 2
            x, y = 8 + 5.8 * math.cos(a), 8 + 5.8 * math.sin(a)
            if step < 0:
                col = colour + (150,)
            else:
                age = (step - i) % 8
                col = colour + (max(40, 255 - age * 45),)
            c.circle(x, y, 1.7 if step < 0 or (step - i) % 8 else 2.0,
                     fill=col)
        frames.append(c.image())
    return frames


def connect_frames():
    frames = [draw_image(lambda c: g_dot(c, GREY))]
    for step in range(8):
        c = Canvas(16)
        c.push(3, 3, 0.625)
        g_dot(c, GREY)
        c.pop()
        start = step * 45
        c.arc(8, 8, 6.6, start, start + 120, GREEN, 2.0)
        c.arc(8, 8, 6.6, start + 180, start + 300, LGREEN, 2.0)
        frames.append(c.image())
    return frames


def animation(name, recipes):
    if name == 'kiv/throbber':
        return strip(spinner_frames(BLUE))
    if name == 'kiv/connect':
        return strip(connect_frames())
    return strip(blink_frames(draw_image(recipes[name])))


SVG_TOPIC = '''<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" \
viewBox="0 0 16 16">
  <path d="M3.5 1.5h9a2.5 2.5 0 0 1 2.5 2.5v5a2.5 2.5 0 0 1-2.5 2.5H8l-4 \
3.5v-3.5h-.5A2.5 2.5 0 0 1 1 9V4a2.5 2.5 0 0 1 2.5-2.5z" fill="#f0aa1e" \
stroke="#9c6e14" stroke-width=".8"/>
  <path d="M6 3.5l-1 6M9.5 3.5l-1 6M3.8 5.3h7.6M3.4 7.7h7.6" fill="none" \
stroke="#ffffff" stroke-width="1.1" stroke-linecap="round"/>
</svg>
'''

SVG_XMPP = '''<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" \
viewBox="0 0 16 16">
  <rect x="0.8" y="1" width="10" height="7.5" rx="2.2" fill="#2d73c8"/>
  <path d="M2.5 8l-.3 3 3-2.6z" fill="#2d73c8"/>
  <rect x="5.2" y="6" width="10" height="7.5" rx="2.2" fill="#28a046" \
stroke="#ffffff" stroke-width=".7"/>
  <path d="M13.5 13.2l.3 2.6-3-2.4z" fill="#28a046"/>
  <circle cx="8" cy="9.8" r=".9" fill="#ffffff"/>
  <circle cx="10.2" cy="9.8" r=".9" fill="#ffffff"/>
  <circle cx="12.4" cy="9.8" r=".9" fill="#ffffff"/>
</svg>
'''
SVGS = {'kiv/topic': SVG_TOPIC, 'kiv/xmpp': SVG_XMPP}


def png_bytes(img):
    buf = io.BytesIO()
    img.save(buf, 'PNG', optimize=True)
    return buf.getvalue()


def file_name(name):
    return name.replace('/', '-') + ('.svg' if name in SCALABLE else '.png')


def picture(name, recipes):
    """The file bytes for one named icon."""
    if name in SVGS:
        return SVGS[name].encode()
    if name in ANIMATED:
        return png_bytes(animation(name, recipes))
    if name in SIZED:
        size, fn = SIZED[name]
        return png_bytes(draw_image(fn, size))
    if name in EMOJI_PICTURES:
        return png_bytes(emoji_image(EMOJI_PICTURES[name]))
    kind, _, base = name.partition('/')
    if kind == 'mood':
        return png_bytes(emoji_image(MOODS[base]))
    if kind == 'activities':
        return png_bytes(emoji_image(ACTIVITIES[base]))
    if kind == 'clients':
        return png_bytes(draw_image(client_recipe(base)))
    return png_bytes(draw_image(recipes[name]))


# ---------------------------------------------------------------- files

def meta_xml(title, description):
    return ('  <meta>\n'
            '    <name>Kivora %s - System (default)</name>\n'
            '    <version>1.0</version>\n'
            '    <description>%s</description>\n'
            '    <author>Kivora developers</author>\n'
            '    <creation>2026-12-17</creation>\n'
            '    <size>16</size>\n'
            '  </meta>\n' % (title, escape(description)))


def iconset_files(folder, title, names):
    recipes = {}
    recipes.update(system_recipes())
    recipes.update(status_recipes())
    recipes.update(affiliation_recipes())
    files = {}
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n<icondef>\n',
           meta_xml(title, 'Built-in %s icons' % title.lower())]
    for name in names:
        fname = file_name(name)
        mime = 'image/svg+xml' if name in SCALABLE else 'image/png'
        out.append('  <icon>\n    <x xmlns="name">%s</x>\n' % escape(name))
        if name in ANIMATED:
            out.append('    <x xmlns="type">animation</x>\n')
        out.append('    <object mime="%s">%s</object>\n  </icon>\n'
                   % (mime, escape(fname)))
        files[fname] = picture(name, recipes)
    out.append('</icondef>\n')
    files['icondef.xml'] = ''.join(out).encode()
    return files


def emoticon_files():
    files = {}
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n<icondef>\n',
           meta_xml('Emoticons', 'Built-in emoticons')]
    for i, (emoji, texts) in enumerate(EMOTICONS):
        fname = 'e%02d-%s.png' % (i + 1, '-'.join(
            '%x' % ord(ch) for ch in emoji if ch != '\uFE0F'))
        out.append('  <icon>\n')
        for t in [emoji] + texts.split():
            out.append('    <text>%s</text>\n' % escape(t))
        out.append('    <object mime="image/png">%s</object>\n  </icon>\n'
                   % fname)
        files[fname] = png_bytes(emoji_image(emoji))
    out.append('</icondef>\n')
    files['icondef.xml'] = ''.join(out).encode()
    return files


def client_icons_txt():
    return ''.join('%s %s\n' % row for row in CLIENT_ROWS).encode()


# ---------------------------------------------------------------- sounds

RATE = 22050


def synth(notes, length, volume=0.5):
    """notes: (start s, frequency Hz or (from, to) sweep, duration s, gain)"""
    n = int(RATE * length)
    buf = [0.0] * n
    for start, freq, dur, gain in notes:
        f0, f1 = freq if isinstance(freq, tuple) else (freq, freq)
        first = int(start * RATE)
        count = min(int(dur * RATE), n - first)
        phase = 0.0
        for i in range(count):
            t = i / RATE
            f = f0 + (f1 - f0) * (i / count)
            phase += 2 * math.pi * f / RATE
            env = min(1.0, t / 0.006) * math.exp(-t * 5.0 / dur)
            env *= min(1.0, (count - i) / (0.01 * RATE))  # no click at the end
            v = (math.sin(phase) + 0.3 * math.sin(2 * phase)
                 + 0.1 * math.sin(3 * phase))
            buf[first + i] += gain * env * v
    peak = max(abs(v) for v in buf) or 1.0
    scale = volume * 32767 / peak
    return b''.join(struct.pack('<h', int(round(v * scale))) for v in buf)


def sounds():
    c5, e5, g5, a5, c6, d6 = 523.25, 659.26, 783.99, 880.0, 1046.5, 1174.66
    table = {
        'chat1': synth([(0, e5, 0.22, 1), (0.12, a5, 0.28, 1)], 0.42),
        'chat2': synth([(0, c6, 0.3, 1), (0, c6 * 1.5, 0.2, 0.25)], 0.32),
        'send': synth([(0, (520, 1150), 0.14, 1)], 0.16, 0.35),
        'online': synth([(0, c5, 0.2, 1), (0.09, e5, 0.2, 1),
                         (0.18, g5, 0.26, 1)], 0.46),
        'offline': synth([(0, g5, 0.2, 1), (0.09, e5, 0.2, 1),
                          (0.18, c5, 0.26, 1)], 0.46, 0.4),
        'ft_incoming': synth([(0, d6, 0.12, 1), (0.15, d6, 0.16, 1)], 0.33),
        'ft_complete': synth([(0, c5, 0.16, 1), (0.08, e5, 0.16, 1),
                              (0.16, g5, 0.16, 1), (0.24, c6, 0.32, 1)],
                             0.58),
        # the board games' steps: a game starts, ends, it is the user's turn, an error
        'chess_start': synth([(0, g5, 0.14, 1), (0.1, c6, 0.24, 1)], 0.36),
        'chess_finish': synth([(0, c6, 0.18, 1), (0.12, g5, 0.18, 1),
                               (0.24, c5, 0.3, 1)], 0.56),
        'chess_move': synth([(0, a5, 0.1, 1)], 0.14, 0.4),
        'chess_error': synth([(0, (400, 220), 0.3, 1)], 0.32, 0.45),
    }
    files = {}
    for name, frames in table.items():
        buf = io.BytesIO()
        w = wave.open(buf, 'wb')
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)
        w.close()
        files[name + '.wav'] = buf.getvalue()
    return files


# The sizes the desktop's icon theme gets the program's icon in, besides the
# scalable picture.
DESKTOP_ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def desktop_icon_files():
    svg = SvgCanvas()
    g_logo(svg)
    files = {'kivora.svg': svg.svg()}
    for size in DESKTOP_ICON_SIZES:
        files['kivora-%d.png' % size] = png_bytes(draw_image(g_logo, size))
    return files


# ---------------------------------------------------------------- output

def all_files():
    """Every generated file: path relative to resources/ -> bytes."""
    files = {}
    for folder, title, names in KINDS:
        for f, data in iconset_files(folder, title, names).items():
            files['iconsets/%s/default/%s' % (folder, f)] = data
    for f, data in emoticon_files().items():
        files['iconsets/emoticons/default/' + f] = data
    files['client_icons.txt'] = client_icons_txt()
    for f, data in sounds().items():
        files['sound/' + f] = data
    listed = sorted(files)
    for f, data in desktop_icon_files().items():
        files['desktop/icons/' + f] = data
    files['artwork-files.cmake'] = (
        '# Generated by scripts/gen-artwork.py; do not edit.\n'
        'set(KIVORA_ARTWORK_FILES\n' +
        ''.join('    %s\n' % f for f in listed) + ')\n').encode()
    return files


GENERATED_DIRS = ['iconsets/%s/default' % k for k, _, _ in KINDS] + [
    'iconsets/emoticons/default', 'sound', 'desktop/icons']


def write(root, files):
    for d in GENERATED_DIRS:
        path = os.path.join(root, d)
        if os.path.isdir(path):
            for f in os.listdir(path):
                os.remove(os.path.join(path, f))
    for rel, data in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as fh:
            fh.write(data)


# ---------------------------------------------------------------- check

def parse_icondef(data):
    """(meta dict, [(names, types, texts, [(mime, file)])]) of an icondef."""
    root = ET.fromstring(data)
    if root.tag != 'icondef':
        raise ValueError('root element is %s' % root.tag)
    meta = {}
    icons = []
    for el in root:
        if el.tag == 'meta':
            meta = {m.tag: (m.text or '') for m in el}
        elif el.tag == 'icon':
            # xmlns="name" reads as a namespace here
            names = [x.text for x in el if x.tag == '{name}x']
            types = [x.text for x in el if x.tag == '{type}x']
            texts = [t.text for t in el if t.tag == 'text']
            objects = [(o.get('mime'), o.text) for o in el
                       if o.tag == 'object']
            icons.append((names, types, texts, objects))
    return meta, icons


def check_picture(problems, where, name, mime, data, animated):
    if mime == 'image/svg+xml':
        try:
            svg = ET.fromstring(data)
        except ET.ParseError as e:
            problems.append('%s: %s is not valid SVG: %s' % (where, name, e))
            return
        if svg.tag != '{http://www.w3.org/2000/svg}svg':
            problems.append('%s: %s is not an SVG picture' % (where, name))
        return
    try:
        img = Image.open(io.BytesIO(data))
        img.load()
    except Exception as e:  # noqa: BLE001 - any decoder failure counts
        problems.append('%s: %s does not decode: %s' % (where, name, e))
        return
    w, h = img.size
    if animated:
        # the program drops frame 0, so three frames still leave a loop
        frames = [img.crop((i * h, 0, i * h + h, h)).tobytes()
                  for i in range(w // h)] if h and w % h == 0 else []
        if len(frames) < 3:
            problems.append('%s: animation %s has %d frames of %dx%d'
                            % (where, name, len(frames), h, h))
        elif len(set(frames[1:])) < 2:
            problems.append('%s: animation %s does not move' % (where, name))
    elif w != h:
        problems.append('%s: %s is %dx%d, not square' % (where, name, w, h))
    elif name not in SIZED and w != 16:
        problems.append('%s: %s is %dx%d, not 16x16' % (where, name, w, h))


def check_tree(root):
    problems = []

    def read(rel):
        with open(os.path.join(root, rel), 'rb') as fh:
            return fh.read()

    for folder, title, names in KINDS:
        where = 'iconsets/%s/default' % folder
        if len(names) != EXPECTED_COUNTS[folder] or len(set(names)) != len(
                names):
            problems.append('%s: the name list holds %d distinct of %d names,'
                            ' %d expected' % (where, len(set(names)),
                                              len(names),
                                              EXPECTED_COUNTS[folder]))
        try:
            meta, icons = parse_icondef(read(where + '/icondef.xml'))
        except (OSError, ET.ParseError, ValueError) as e:
            problems.append('%s/icondef.xml: %s' % (where, e))
            continue
        if not meta.get('name', '').endswith(' - System (default)'):
            problems.append('%s: meta name %r' % (where, meta.get('name')))
        if not meta.get('size', '').isdigit():
            problems.append('%s: meta size %r' % (where, meta.get('size')))
        found = [n[0] if len(n) == 1 else None for n, _, _, _ in icons]
        if found != names:
            missing = sorted(set(names) - set(found))
            extra = sorted(set(f for f in found if f) - set(names))
            problems.append('%s: names differ from the list; missing %s, '
                            'unexpected %s' % (where, missing, extra))
        for (n, types, texts, objects), name in zip(icons, found):
            animated = types == ['animation']
            if animated != (name in ANIMATED):
                problems.append('%s: %s animation mark %s' % (where, name,
                                                              types))
            want = 'image/svg+xml' if name in SCALABLE else 'image/png'
            if [m for m, _ in objects] != [want]:
                problems.append('%s: %s objects %s' % (where, name, objects))
            for mime, f in objects:
                if not f or '..' in f or f.startswith('/') or not f.isascii():
                    problems.append('%s: %s bad file name %r'
                                    % (where, name, f))
                    continue
                try:
                    data = read(where + '/' + f)
                except OSError as e:
                    problems.append('%s: %s: %s' % (where, name, e))
                    continue
                check_picture(problems, where, name, mime, data, animated)

    where = 'iconsets/emoticons/default'
    try:
        meta, icons = parse_icondef(read(where + '/icondef.xml'))
        texts = [t for _, _, ts, _ in icons for t in ts]
        want = [[e] + more.split() for e, more in EMOTICONS]
        if [ts for _, _, ts, _ in icons] != want:
            problems.append('%s: texts differ from the list' % where)
        if len(icons) != 33 or len(texts) != EMOTICON_TEXT_COUNT:
            problems.append('%s: %d icons with %d texts' % (
                where, len(icons), len(texts)))
        for n, types, ts, objects in icons:
            if n or types or [m for m, _ in objects] != ['image/png']:
                problems.append('%s: %s has names %s, types %s, objects %s'
                                % (where, ts[:1], n, types, objects))
            for mime, f in objects:
                try:
                    check_picture(problems, where, f, mime,
                                  read(where + '/' + f), False)
                except OSError as e:
                    problems.append('%s: %s' % (where, e))
    except (OSError, ET.ParseError, ValueError) as e:
        problems.append('%s/icondef.xml: %s' % (where, e))

    try:
        lines = read('client_icons.txt').decode('utf-8').splitlines()
        rows = [line.split(' ', 1) for line in lines]
        row_names = [r[0] for r in rows]
        if len(rows) != CLIENT_ROW_COUNT or len(set(row_names)) != len(rows):
            problems.append('client_icons.txt: %d rows, %d names' % (
                len(rows), len(set(row_names))))
        if any(len(r) != 2 or not r[1].strip(', ') for r in rows):
            problems.append('client_icons.txt: a row without patterns')
        for row in ('miranda miranda', 'miranda-ng miranda#ng',
                    'jitsi jitsi,sip-communicator,sip#communicator',
                    'profanity profanity,www#profanity',
                    'pidgin pidgin,gaim'):
            if row not in lines:
                problems.append('client_icons.txt: no row %r' % row)
        lacking = [c for c in CLIENTS if c.split('/')[1] not in row_names]
        if lacking:
            problems.append('client_icons.txt: no rows for %s' % lacking)
        check_client_patterns(problems, lines)
    except (OSError, UnicodeDecodeError) as e:
        problems.append('client_icons.txt: %s' % e)

    for name in SOUNDS:
        rel = 'sound/%s.wav' % name
        try:
            with wave.open(os.path.join(root, rel), 'rb') as w:
                seconds = w.getnframes() / w.getframerate()
                if (w.getnchannels(), w.getsampwidth(),
                        w.getframerate()) != (1, 2, RATE):
                    problems.append('%s: not mono 16-bit %d Hz' % (rel, RATE))
                if not 0.1 <= seconds <= 0.6:
                    problems.append('%s: lasts %.2f s' % (rel, seconds))
        except (OSError, wave.Error, EOFError) as e:
            problems.append('%s: %s' % (rel, e))

    fresh = all_files()
    on_disk = set()
    for d in GENERATED_DIRS:
        if os.path.isdir(os.path.join(root, d)):
            on_disk.update(d + '/' + f for f in os.listdir(
                os.path.join(root, d)))
    stray = on_disk - set(fresh)
    if stray:
        problems.append('files the generator does not make: %s'
                        % sorted(stray))
    for rel, data in sorted(fresh.items()):
        try:
            if read(rel) != data:
                problems.append('%s differs from a fresh run of the '
                                'generator' % rel)
        except OSError:
            problems.append('%s is missing' % rel)
    return problems


def client_map(lines, icon_names):
    """The program's client icon map, read from client_icons.txt lines."""
    table = {}
    for line in lines:
        name = line.strip().split(' ')[0]
        if not name or name not in icon_names:
            continue
        for item in line.strip()[len(name):].split(','):
            item = item.strip()
            if item:
                key, *fragments = item.split('#')
                table.setdefault(key, []).append((name, fragments))
    for key in table:
        table[key].sort(key=lambda e: -len(e[1]))
    table['~'] = []
    return table


def client_lookup(table, ident):
    """The program's lookup: only the key at or just before ident counts."""
    keys = sorted(table)
    pos = bisect.bisect_left(keys, ident)
    if pos == len(keys) or not ident.startswith(keys[pos]):
        if pos == 0 or not ident.startswith(keys[pos - 1]):
            return ''
        pos -= 1
    key = keys[pos]
    for name, fragments in table[key]:
        if all(ident.find(f, len(key)) >= 0 for f in fragments):
            return name
    return ''


def check_client_patterns(problems, lines):
    # every pattern must lead back to its own row, with the built-in
    # clients iconset and with one that has every row's icon
    built_in = set(c.split('/')[1] for c in CLIENTS)
    every = set(name for name, _ in CLIENT_ROWS)
    for icon_names in (built_in, every):
        table = client_map(lines, icon_names)
        for name, patterns in CLIENT_ROWS:
            if name not in icon_names:
                continue
            for pattern in patterns.split(','):
                ident = ' '.join(pattern.split('#'))
                found = client_lookup(table, ident)
                if found != name:
                    problems.append('client_icons.txt: %r finds %r, not %r'
                                    % (ident, found, name))


# ---------------------------------------------------------------- sheet

def contact_sheet(path, zoom=4, columns=16):
    files = all_files()
    cells = []
    for rel in sorted(files):
        if rel.endswith('.png'):
            img = Image.open(io.BytesIO(files[rel])).convert('RGBA')
            if img.size[0] > img.size[1]:  # an animation: show each frame
                h = img.size[1]
                for i in range(img.size[0] // h):
                    cells.append(('%s #%d' % (rel.split('/')[-1], i),
                                  img.crop((i * h, 0, i * h + h, h))))
            else:
                cells.append((rel.split('/')[-1], img))
    cell_w = 16 * zoom + 40
    cell_h = 16 * zoom + 14
    rows = (len(cells) + columns - 1) // columns
    sheet = Image.new('RGBA', (columns * cell_w, rows * cell_h),
                      (236, 238, 242, 255))
    draw = ImageDraw.Draw(sheet)
    font = ImageFont.truetype(SANS_FONT, 9)
    for i, (label, img) in enumerate(cells):
        x, y = (i % columns) * cell_w, (i // columns) * cell_h
        if img.size[0] > 16:
            img = img.resize((16, 16), Image.LANCZOS)
        big = img.resize((16 * zoom, 16 * zoom), Image.NEAREST)
        sheet.alpha_composite(big, (x + 20, y + 1))
        sheet.alpha_composite(img, (x + 1, y + 1))
        draw.text((x + 2, y + 16 * zoom + 2), label[:22], font=font,
                  fill=(0, 0, 0, 255))
    sheet.save(path)
    return len(cells)


def main(argv):
    if len(argv) > 1 and argv[1] == '--check':
        problems = check_tree(ROOT)
        for p in problems:
            print('check-artwork: ' + p)
        if problems:
            return 1
        print('check-artwork: all artwork present and up to date')
        return 0
    if len(argv) > 2 and argv[1] == '--sheet':
        print('%d pictures on %s' % (contact_sheet(argv[2]), argv[2]))
        return 0
    if len(argv) > 1:
        print(__doc__)
        return 2
    files = all_files()
    write(ROOT, files)
    print('gen-artwork: wrote %d files, %d bytes' % (
        len(files), sum(len(d) for d in files.values())))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
