<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>MoodCatalog</name>
    <message>
        <source>Afraid</source>
        <translation>Verschreckt</translation>
    </message>
    <message>
        <source>Happy</source>
        <translation>Froh</translation>
    </message>
    <message>
        <source>Else</source>
        <translation>Anderes</translation>
    </message>
    <message>
        <source>Worried</source>
        <translation>Besorgt</translation>
    </message>
</context>
<context>
    <name>ActivityCatalog</name>
    <message>
        <source>Cycling</source>
        <translation>Radfahren</translation>
    </message>
</context>
<context>
    <name>GeoLocation</name>
    <message>
        <source>Street: </source>
        <translation>Strasse: </translation>
    </message>
</context>
</TS>
