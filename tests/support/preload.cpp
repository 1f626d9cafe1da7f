/*
 * Looks among the objects loaded into this process for a path containing "/libasan.so" and builds
 * an LD_PRELOAD value that lists that runtime, when found, before the requested library, with a
 * colon between them.
 */
#include "preload.h"

#include <QFile>

#include <link.h>

#include <cstring>

namespace Preload {

QString sanitizerRuntime()
{
    QString path;
    dl_iterate_phdr(
            [](dl_phdr_info *info, size_t, void *data) {
                if (info->dlpi_name && std::strstr(info->dlpi_name, "/libasan.so")) {
                    *static_cast<QString *>(data) = QFile::decodeName(info->dlpi_name);
                    // Returning non-zero stops dl_iterate_phdr at the first match, so path keeps
                    // the first runtime found.
                    return 1;
                }
                return 0;
            },
            &path);
    return path;
}

QString value(const QString &library)
{
    const QString runtime = sanitizerRuntime();
    return runtime.isEmpty() ? library : runtime + QLatin1Char(':') + library;
}

} // namespace Preload
