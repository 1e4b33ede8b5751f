#pragma once
// How many files the process holds open, to show that readers close what
// they open.

namespace qtx::test
{

/** Open descriptors of the process: the entries of /proc/self/fd on Linux,
    the C runtime's descriptors in use on Windows. Only differences between
    two counts mean something. */
int countOpenFiles();

} // namespace qtx::test
