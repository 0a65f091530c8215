#!/usr/bin/env bash
# A second client of the phone apps' protocol, written from its public description with
# curl alone, as a phone on the Wi-Fi would call it: token sign-in (md5 of the password and a
# fresh salt), XML and JSON answers, browsing down to a song, a byte range of its audio and a
# scaled cover. Usage: curl_client.sh http://<lan-address>:<port>/ <user> <app password>
set -euo pipefail
base="${1%/}"; user="$2"; password="$3"

call() {  # method, extra query: prints the answer
  local salt token
  salt="$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
  token="$(printf '%s%s' "$password" "$salt" | md5sum | cut -d' ' -f1)"
  curl -sS --fail "$base/rest/$1.view?u=$user&t=$token&s=$salt&v=1.16.1&c=curl-check${2:+&$2}"
}
check() {  # what, text, pattern
  if grep -q -- "$3" <<<"$2"; then echo "ok   $1"; else echo "FAIL $1: ${2:0:300}"; exit 1; fi
}
first() {  # JSON text, member: the first "id" after that member
  grep -o "\"$2\":\\[{\"id\":\"[^\"]*\"" <<<"$1" | head -1 | sed 's/.*"id":"//; s/"$//'
}

check "ping (XML)" "$(call ping)" '<subsonic-response xmlns="http://subsonic.org/restapi" status="ok" version="1.16.1"'
check "extensions" "$(call getOpenSubsonicExtensions f=json)" '"name":"apiKeyAuthentication"'
check "artists" "$(call getArtists f=json)" '"index":\[{"name":'
albums="$(call getAlbumList2 'f=json&type=alphabeticalByName&size=5')"
check "album list" "$albums" '"albumList2":{"album":\['
album_id="$(first "$albums" album)"
album="$(call getAlbum "f=json&id=$album_id")"
check "album $album_id" "$album" '"song":\['
song_id="$(first "$album" song)"
check "song $song_id" "$(call getSong "f=json&id=$song_id")" "\"id\":\"$song_id\""
salt="abc123"; token="$(printf '%s%s' "$password" "$salt" | md5sum | cut -d' ' -f1)"
head_lines="$(curl -sS -o /dev/null -D - -H 'Range: bytes=0-1023' \
  "$base/rest/stream.view?u=$user&t=$token&s=$salt&id=$song_id")"
check "stream range" "$head_lines" 'HTTP/1.1 \(206\|302\)'
check "cover art" "$(curl -sS -o /dev/null -w '%{http_code} %{content_type}' "$base/rest/getCoverArt.view?u=$user&t=$token&s=$salt&id=$album_id&size=64")" '200 \(image\|text/xml\|application/json\)'
check "wrong password" "$(curl -sS "$base/rest/ping.view?u=$user&p=not-the-password")" '<error code="40"'

# The player's lists from the app: a playlist made, changed and removed, a star, a play and a
# play queue, each put back as it was.
made="$(call createPlaylist "f=json&name=curl-check-$$&songId=$song_id")"
check "create playlist" "$made" '"songCount":1'
playlist_id="$(grep -o '"playlist":{"id":"[^"]*"' <<<"$made" | sed 's/.*"id":"//; s/"$//')"
check "playlists" "$(call getPlaylists f=json)" "\"id\":\"$playlist_id\""
check "update playlist" "$(call updatePlaylist "f=json&playlistId=$playlist_id&songIndexToRemove=0")" '"status":"ok"'
check "emptied playlist" "$(call getPlaylist "f=json&id=$playlist_id")" '"songCount":0'
check "delete playlist" "$(call deletePlaylist "f=json&id=$playlist_id")" '"status":"ok"'
check "star" "$(call star "f=json&id=$song_id")" '"status":"ok"'
check "starred" "$(call getStarred2 f=json)" "\"id\":\"$song_id\""
check "unstar" "$(call unstar "f=json&id=$song_id")" '"status":"ok"'
check "now playing" "$(call scrobble "id=$song_id&submission=false")" 'status="ok"'
check "now playing list" "$(call getNowPlaying f=json)" "\"id\":\"$song_id\""
check "play queue" "$(call savePlayQueue "id=$song_id&current=$song_id&position=1500")" 'status="ok"'
check "play queue read" "$(call getPlayQueue f=json)" '"position":1500'
check "play queue cleared" "$(call savePlayQueue "position=0")" 'status="ok"'
