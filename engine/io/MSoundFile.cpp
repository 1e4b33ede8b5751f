/*
 * Opens UTF-8 paths for the sound readers through the platform's read-only file call.
 */
#include "engine/io/MSoundFile.h"

#include "platform/Files.h"

std::FILE* openFileUtf8 (const std::string& path)
{
    return qtx::platform::openForReading (path);
}
