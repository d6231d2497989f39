#ifndef HELPTEXT_H
#define HELPTEXT_H

#include <QString>

namespace HelpText {

// The whole of vhctl --help: commands, options, devices, exit codes.
QString usage();

} // namespace HelpText

#endif // HELPTEXT_H
