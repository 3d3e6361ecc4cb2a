#!/usr/bin/env bash
# Speech programmes as microphones for the speech-quality benches: writes DIR/espeak-en.wav,
# DIR/espeak-ru.wav, DIR/prompts-en.wav and DIR/prompts-ru.wav, each SECONDS long (60 by default),
# 16 kHz mono 16 bit, sentences with 0.3 to 0.7 s of silence between them, peaks at -6 dB of full scale.
# The espeak ones are espeak-ng's own voices reading the texts below; the prompts ones are recorded
# voice prompts of Debian's asterisk-core-sounds-{en,ru}-g722 (16 kHz), taken in name order.
#
#   bench/Classes/calls/speechmics.sh DIR [SECONDS]
#
# Needs espeak-ng, sox and ffmpeg (scripts/packages.txt).
set -euo pipefail
dir=$1
seconds=${2:-60}
mkdir -p "$dir"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

english=(
    "The meeting moved to Thursday at half past ten, in the small room on the third floor."
    "Could you send me the photos from the weekend? The ones by the lake came out really well."
    "I am on the train now; the signal comes and goes, so I may drop out for a moment."
    "Please remind Peter to bring the keys, otherwise nobody can open the garage."
    "We measured the delay twice, and both times it stayed well under a hundred milliseconds."
    "Six thick thistle sticks. She sells sea shells by the sea shore."
    "What time does the pharmacy close on Sundays, and is it the one next to the bakery?"
    "Yes, that works for me. Let us talk again tomorrow morning before nine."
)
russian=(
    "Встреча перенесена на четверг, в половине одиннадцатого, в малой комнате на третьем этаже."
    "Пришли мне, пожалуйста, фотографии с выходных, особенно те, что у озера."
    "Я сейчас в поезде, связь то появляется, то пропадает, так что могу ненадолго исчезнуть."
    "Напомни Петру взять ключи, иначе никто не сможет открыть гараж."
    "Мы дважды измерили задержку, и оба раза она была меньше ста миллисекунд."
    "Шла Саша по шоссе и сосала сушку. Карл у Клары украл кораллы."
    "Во сколько закрывается аптека по воскресеньям, и это та, что рядом с булочной?"
    "Да, мне это подходит. Давай созвонимся завтра утром, до девяти."
)

# Joins the 16 kHz pieces given, with pauses between them, until the programme is long enough.
programme() {
    local out=$1
    shift
    local parts=() total=0 i=0
    while awk -v t="$total" -v s="$seconds" 'BEGIN { exit !(t < s) }'; do
        for piece in "$@"; do
            local pause
            pause=$(awk -v i="$i" 'BEGIN { printf "%.2f", 0.3 + (i * 37 % 5) / 10 }')
            sox -q -n -r 16000 -c 1 -b 16 "$tmp/pause$i.wav" trim 0 "$pause"
            parts+=("$piece" "$tmp/pause$i.wav")
            total=$(awk -v t="$total" -v d="$(soxi -D "$piece")" -v p="$pause" 'BEGIN { print t + d + p }')
            i=$((i + 1))
            awk -v t="$total" -v s="$seconds" 'BEGIN { exit !(t >= s) }' && break
        done
    done
    sox -q "${parts[@]}" "$tmp/joined.wav"
    sox -q "$tmp/joined.wav" -r 16000 -c 1 -b 16 "$out" norm -6 trim 0 "$seconds"
}

espeak() {
    local voice=$1 name=$2
    shift 2
    local pieces=() n=0
    for text in "$@"; do
        espeak-ng -v "$voice" -s 150 -w "$tmp/raw$n.wav" "$text"
        sox -q "$tmp/raw$n.wav" -r 16000 -c 1 -b 16 "$tmp/$name$n.wav"
        pieces+=("$tmp/$name$n.wav")
        n=$((n + 1))
    done
    programme "$dir/$name.wav" "${pieces[@]}"
}

prompts() {
    local folder=$1 name=$2 pieces=() n=0
    # The longer prompts (over 2 s), in name order, enough for the programme.
    while IFS= read -r f; do
        ffmpeg -nostdin -hide_banner -loglevel error -y -f g722 -i "$f" -ar 16000 -ac 1 "$tmp/$name$n.wav"
        if awk -v d="$(soxi -D "$tmp/$name$n.wav")" 'BEGIN { exit !(d > 2 && d < 12) }'; then
            pieces+=("$tmp/$name$n.wav")
        fi
        n=$((n + 1))
        [ "${#pieces[@]}" -lt 40 ] || break
    done < <(find "$folder" -maxdepth 1 -name '*.g722' | LC_ALL=C sort)
    [ "${#pieces[@]}" -gt 0 ] || { echo "no prompts in $folder"; exit 1; }
    programme "$dir/$name.wav" "${pieces[@]}"
}

espeak en-us espeak-en "${english[@]}"
espeak ru espeak-ru "${russian[@]}"
prompts /usr/share/asterisk/sounds/en_US_f_Allison prompts-en
prompts /usr/share/asterisk/sounds/ru_RU_f_IvrvoiceRU prompts-ru
for f in espeak-en espeak-ru prompts-en prompts-ru; do
    echo "$dir/$f.wav $(soxi -D "$dir/$f.wav") s"
done
