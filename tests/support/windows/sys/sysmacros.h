#pragma once
// Windows has no device numbers; the function-like macros of the Linux header are kept so that
// tests guarding against them stay meaningful in the Windows build.
#define major(dev) (((dev) >> 8) & 0xfff)
#define minor(dev) ((dev) & 0xff)
#define makedev(ma, mi) ((((ma) & 0xfff) << 8) | ((mi) & 0xff))
