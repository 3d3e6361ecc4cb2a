#!/usr/bin/env bash
# A video sent from one app plays in the other, as two new users on the loopback network meet it: Ivan
# picks a clip from his Videos folder in his chat with Maria (1.5 s red, then 1.5 s green); Maria's chat
# shows the video row with its first frame; her tap opens the player, which plays the clip red, then
# green, and rests on the last frame with the replay button; the replay plays it from its start again.
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet

source "$(dirname "$0")/sharingapps.sh"
# With a sound track, as a phone's clip has: it plays whether or not the machine has a sound output.
ffmpeg -loglevel error -f lavfi -i color=red:s=320x240:d=1.5:r=25 -f lavfi -i color=lime:s=320x240:d=1.5:r=25 \
    -f lavfi -i sine=duration=3 -filter_complex "[0:v][1:v]concat=n=2:v=1:a=0[v]" -map "[v]" -map 2:a \
    -c:a aac -shortest -pix_fmt yuv420p -c:v libx264 "$work/ivan/home/Videos/clip.mp4"

start_both

# Ivan: his chat with Maria, the album, the clip; a video goes at once.
xsession_pick_album_photo "${window[ivan]}" "$work/ivan/home/Videos/clip.mp4"

# Maria: the video row with its red first frame; its file comes by itself (the network reads as Wi-Fi).
xsession_settle "$win"
xsession_click "$win" 180 120 # her chat with Ivan
xsession_await chatInputPanel
xsession_wait_for 180 "the video row in Maria's chat" is_red "$win" 40 100
received() {
    [ "$(sqlite3 -readonly "$work/maria/data/Documents/Tivra.sqlite" \
        "SELECT type, fileMessageState FROM message WHERE pid LIKE '%|ivan@example.test';" 2>/dev/null)" = "501|1" ]
}
xsession_wait_for 180 "the video downloaded" received
xsession_settle "$win"
xsession_shot "$win" "$work/chat.png"

# The player: red, then green, then the replay button over the last frame.
xsession_click "$win" 40 100
xsession_wait_for 30 "the clip's red start in the player (the chat is light there)" is_red "$win" 180 300
xsession_wait_for 30 "the clip's green end in the player" is_green "$win" 60 300
xsession_await replayButton
xsession_wait_for 10 "the last frame under the replay button" is_green "$win" 60 300
xsession_shot "$win" "$work/player-end.png"
# The replay plays it from its start.
xsession_tap replayButton
xsession_wait_for 30 "red again after the replay" is_red "$win" 180 300
xsession_wait_for 30 "green again" is_green "$win" 60 300
xsession_await replayButton

quit_both
echo "sharing video e2e: ok"
