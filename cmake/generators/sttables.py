#!/usr/bin/env python3
"""Writes the shipped tables of the simplified-to-traditional converter from
OpenCC's dictionaries (turned into text with opencc_dict):

  Lyric_SC2TC_Char.json  {simplified: traditional}: each one-character entry
                         of STCharacters with its first candidate;
  Lyric_SC2TC_Word.json  {simplified: [{traditional: [{word: offset}, ...]}]}:
                         from the STPhrases entries whose first candidate has
                         the phrase's length, each character whose form in the
                         phrase differs from its character-table form, with
                         the phrase as its context word.

usage: sttables.py STCharacters.txt STPhrases.txt outdir
Characters outside the Basic Multilingual Plane are left out: the converter
maps one UTF-16 unit to one.
"""
import json
import os
import sys


def entries(path):
    with open(path, encoding='utf-8') as f:
        for line in f:
            parts = line.rstrip('\n').split('\t')
            if len(parts) == 2 and parts[0] and parts[1].split():
                yield parts[0], parts[1].split()[0]


def bmp(text):
    return all(ord(c) < 0x10000 for c in text)


def main():
    chars_txt, phrases_txt, outdir = sys.argv[1:4]
    chars = {}
    for s, t in entries(chars_txt):
        if len(s) == 1 and len(t) == 1 and bmp(s + t):
            chars[s] = t
    words = {}
    for s, t in entries(phrases_txt):
        if len(s) != len(t) or not bmp(s + t):
            continue
        for i, (a, b) in enumerate(zip(s, t)):
            if chars.get(a, a) != b:
                words.setdefault(a, {}).setdefault(b, []).append((s, i))
    word_json = {}
    for a in sorted(words):
        word_json[a] = [{b: [{w: i} for w, i in sorted(words[a][b])]} for b in sorted(words[a])]
    os.makedirs(outdir, exist_ok=True)
    with open(os.path.join(outdir, 'Lyric_SC2TC_Char.json'), 'w', encoding='utf-8') as f:
        json.dump(dict(sorted(chars.items())), f, ensure_ascii=False, separators=(',', ':'))
    with open(os.path.join(outdir, 'Lyric_SC2TC_Word.json'), 'w', encoding='utf-8') as f:
        json.dump(word_json, f, ensure_ascii=False, separators=(',', ':'))


main()
