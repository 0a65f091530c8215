// The standard track row of every list of tracks.

import { GLYPH, formatTime, iconButton, numberOr } from "../lib/dom.js";
import { player } from "./playback.js";
import { openTrackMenu } from "./track-menu.js";
import { artElement, trackArtist, trackKey, trackTitle } from "./tracks.js";

// The standard track row: the main button plays, the side buttons act on the track.
export function trackRow(queueOf, extraButtons) {
  return (track, index, list) => {
    const row = document.createElement("div");
    if (player.current && trackKey(player.current) === trackKey(track)) row.classList.add("current");
    const main = document.createElement("button");
    main.type = "button";
    main.className = "row-main";
    main.title = "Play " + trackTitle(track);
    const meta = document.createElement("span");
    meta.className = "meta";
    const title = document.createElement("b");
    title.className = "title";
    title.textContent = trackTitle(track);
    const sub = document.createElement("span");
    sub.textContent = trackArtist(track) + (track.album ? " \u00b7 " + track.album : "");
    meta.append(title, sub);
    main.append(artElement(track), meta);
    main.addEventListener("click", () => player.playFrom(queueOf ? queueOf() : list.items, index));
    row.append(main);
    const tagText = track.genre || track.category || (track.source === "device" ? track.ext : "");
    if (tagText) {
      const tag = document.createElement("span");
      tag.className = "tag";
      tag.textContent = String(tagText);
      row.append(tag);
    }
    // Scanned and offline files tell `durationSeconds`; the collection's tracks `duration`.
    const seconds = numberOr(track.durationSeconds, numberOr(track.duration, 0));
    if (seconds > 0) {
      const length = document.createElement("span");
      length.className = "duration";
      length.textContent = formatTime(seconds);
      row.append(length);
    }
    if (extraButtons) extraButtons(track, index, row).forEach((b) => row.append(b));
    row.append(iconButton(GLYPH.more, "More actions for " + trackTitle(track), (button) => openTrackMenu(track, button)));
    return row;
  };
}
