#!/bin/sh
# Runs a test program under Wine in Japanese, where the ANSI and OEM code
# pages are 932. LANG alone did not always reach Wine's code page choice;
# LC_ALL does.
LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 exec "$@"
