// windows.h (through rpcndr.h) already declares `boolean` as unsigned char, and libjpeg was built for
// Windows with the same type. Declaring it here first, and telling jmorecfg.h so, keeps JUCE's JPEG loader
// (which includes jpeglib.h inside a namespace of its own) from declaring a conflicting one.
#pragma once

#ifndef HAVE_BOOLEAN
 typedef unsigned char boolean;
 #define HAVE_BOOLEAN
#endif

#include_next <jpeglib.h>
