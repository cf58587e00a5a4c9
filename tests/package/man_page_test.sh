#!/usr/bin/env bash
# Renders a manual page with every groff warning on; any warning fails.
# Usage: man_page_test.sh PAGE
. "$(dirname "$0")/lib.sh"
lint_man_page "$1"
exit $((failures > 0))
