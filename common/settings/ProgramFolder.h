#pragma once

#include <QString>

// Where the read-only files the programs ship (lng/, skin/, terms/, map/) are, for a program in
// exeFolder. A build tree copies them beside the programs; an installation puts them in its data
// folder, installedData relative to the programs' folder ("../share/tamsorin"). The exe folder
// wins when it holds lng/; else the data folder when it does; else the exe folder, so that a
// missing file is reported where a build would have put it.
QString ProgramFilesFolder(const QString& exeFolder, const QString& installedData);
// The same with the data folder of this build's installation layout.
QString ProgramFilesFolder(const QString& exeFolder);
