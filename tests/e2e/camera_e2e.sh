#!/usr/bin/env bash
# "Take photo" in a chat, with a camera and without: Ivan's app has the test camera (TIVRA_TEST_CAMERA=1),
# Maria's has none (TIVRA_TEST_CAMERA=none). Ivan takes a photo in his chat with Maria: the capture screen
# shows the camera's moving picture, the shutter freezes it, "Use Photo" sends it, and it reaches Maria,
# whose chat shows its row with the camera's blue, and whose album keeps a copy; Ivan's album keeps his
# own copy, as for any photo taken now. Maria's "Take photo" says there is no camera and opens nothing.
# Both apps end cleanly.
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet
source "$(dirname "$0")/sharingapps.sh"

start_app_with_camera() {
    TIVRA_TEST_CAMERA=$2 start_app "$1"
}
export TIVRA_UI_AUDIT="$work/ivan/audit"
start_app_with_camera ivan 1
win=${window[ivan]}
xsession_sign_in_kvim "$win" ivan@example.test ivan-demo "$work/ivan/audit"
export TIVRA_UI_AUDIT="$work/maria/audit"
start_app_with_camera maria none
xdotool windowmove --sync "${window[maria]}" 400 0
win=${window[maria]}
xsession_sign_in_kvim_form maria@example.test maria-demo
xsession_await Эхо-бот
xsession_wait_for 60 "Ivan online in Maria's list" is_green "$win" 337 185
xsession_wait_for 60 "Maria online in Ivan's list" is_green "${window[ivan]}" 337 185

# Ivan: his chat with Maria, the quick attach menu, "Take photo".
export TIVRA_UI_AUDIT="$work/ivan/audit"
win=${window[ivan]}
xsession_click "$win" 180 120
xsession_press quickAttachButton
xsession_press quickSharingButton0
# The capture screen: the camera's picture (blue at the top left), moving, and the shutter.
xsession_await cameraShutter
xsession_wait_for 30 "the camera's picture" is_blue "$win" 30 160
xsession_shot "$win" "$work/ivan-camera.png"
xsession_press cameraShutter
xsession_await cameraUsePhoto
xsession_shot "$win" "$work/ivan-taken.png"
xsession_press cameraUsePhoto
xsession_gone cameraCapture
# The photo row of his chat, then delivered like any photo.
delivered() {
    [ "$(sqlite3 -readonly "$work/ivan/data/Documents/Tivra.sqlite" \
        "SELECT fileMessageState, state FROM message WHERE type = 500;" 2>/dev/null)" = "1|8" ]
}
xsession_wait_for 120 "Ivan's photo delivered" delivered
ownCopy() { compgen -G "$work/ivan/data/Pictures/IMG_*" >/dev/null; }
xsession_wait_for 60 "a copy in Ivan's Pictures" ownCopy

# Maria: the photo row with its thumbnail, blue at its top left, and a copy in her Pictures that is the
# camera's picture: blue at its top left, green at its bottom right.
export TIVRA_UI_AUDIT="$work/maria/audit"
win=${window[maria]}
xsession_click "$win" 180 120
xsession_settle "$win"
xsession_wait_for 180 "the photo row in Maria's chat" is_blue "$win" 32 100
xsession_shot "$win" "$work/maria-chat.png"
saved() { compgen -G "$work/maria/data/Pictures/IMG_*" >/dev/null; }
xsession_wait_for 180 "a copy in Maria's Pictures" saved
copy=$(compgen -G "$work/maria/data/Pictures/IMG_*" | head -n 1)
corner() { convert "$copy" -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info:; }
read -r r g b <<<"$(corner 4 4 | tr ',' ' ')"
[ "$b" -gt $((r + 100)) ] && [ "$b" -gt $((g + 60)) ] || { echo "the received photo is not the camera's: $r,$g,$b at its top left"; exit 1; }
last=$(identify -format '%w %h' "$copy")
read -r w h <<<"$last"
read -r r g b <<<"$(corner $((w - 4)) $((h - 4)) | tr ',' ' ')"
[ "$g" -gt $((r + 80)) ] && [ "$g" -gt $((b + 60)) ] || { echo "the received photo is not the camera's: $r,$g,$b at its bottom right"; exit 1; }

# Maria has no camera: "Take photo" says so, and no capture screen opens.
xsession_press quickAttachButton
xsession_press quickSharingButton0
xsession_await alertMessage
xsession_shot "$win" "$work/maria-nocamera.png"
xsession_hidden cameraCapture || { echo "a capture screen opened without a camera"; exit 1; }

mkdir -p "$build/gallery"
cp "$work/ivan-camera.png" "$build/gallery/camera-capture.png"
cp "$work/maria-nocamera.png" "$build/gallery/camera-none.png"
quit_both
echo "camera e2e: ok"
