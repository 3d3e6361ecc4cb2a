#!/usr/bin/env bash
# The in-app browser without OpenGL (xsession.sh tells Qt to use none, as a machine without a GPU or
# a remote display has): signed in, the profile's mail row opens the web view, which draws its page in
# software; the app stays up and ends cleanly.
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet
[ "$QT_XCB_GL_INTEGRATION" = none ]

# The sign-in finds the form's fields by the widgets' names.
export TIVRA_UI_AUDIT="$work/audit"
xsession_app_start "$build" "$work/app.log" --config "$TESTNET_CONFIG" --data-dir "$work/data"
xsession_sign_in_kvim "$win" ivan@example.test ivan-demo
xsession_click "$win" 315 615 # the profile tab
xsession_settle "$win"
xsession_shot "$win" "$work/profile.png"
xsession_click "$win" 180 206 # the mail row
# The web view's screen comes, and its page is drawn: the content below the bar changes from the
# profile and then settles.
convert "$work/profile.png" -crop 360x500+0+60 "$work/profile-content.png"
drawn=
for _ in $(seq 1 200); do
    kill -0 "$app" 2>/dev/null || { tail -n 40 "$work/app.log"; echo "the app ended when the web view opened"; exit 1; }
    xsession_shot "$win" "$work/web.png"
    convert "$work/web.png" -crop 360x500+0+60 "$work/web-content.png"
    if [ "$(compare -metric AE "$work/profile-content.png" "$work/web-content.png" null: 2>&1 || true)" != "0" ]; then
        drawn=1
        break
    fi
    sleep 0.1
done
[ -n "$drawn" ] || { echo "the web view showed nothing"; exit 1; }
xsession_settle "$win"
kill -0 "$app" 2>/dev/null || { tail -n 40 "$work/app.log"; echo "the app ended while the page loaded"; exit 1; }
xsession_app_quit "$work/app.log"
echo "webview e2e: ok"
