#ifndef OUTPUTFILE_P_H
#define OUTPUTFILE_P_H

#include <QByteArray>
#include <QString>

// What tells the file that path names apart from every other file on the machine (its device
// and file number, after symbolic links), the same for every path of it; empty when there is
// no such file. Each system has its own file (outputfile_unix.cpp, outputfile_win.cpp).
QByteArray fileIdentity(const QString &path);

#endif // OUTPUTFILE_P_H
