#pragma once

#include <QString>
#include <QStringList>

namespace tarvik {

// The host of the public speed-test service the internet test talks to.
QString speedTestServiceHost();

// The notice shown before the internet test may run: the same title and paragraphs wherever it
// appears.
struct InternetDisclosure {
    QString title;
    QStringList paragraphs;
};

InternetDisclosure internetDisclosure();

}  // namespace tarvik
