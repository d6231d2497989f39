#ifndef CONSOLEASSETS_H
#define CONSOLEASSETS_H

#include <QByteArray>

// The console page's files, built into the program (nothing is read from
// disk or fetched from elsewhere): "/" and the script and style it loads.
namespace ConsoleAssets {

// The file served at path, with its content type; false for any other path.
bool find(const QByteArray &path, QByteArray *body, const char **type);

} // namespace ConsoleAssets

#endif // CONSOLEASSETS_H
