// WaveFile reads and writes RIFF/WAVE files (PCM, IEEE float and the
// extensible format) through the C run time's FILE functions. Reads give the
// frames actually read, converted to 16-bit integers, floats or doubles;
// writes convert from eight sample types to the file's format, clamping what
// does not fit (NaN gives 0). A new file's RIFF and data sizes are filled in
// when it is closed: by the destructor or by opening another path.
#pragma once
#include "vcexport.h"

#include <atlstr.h>

#include <cstdio>

// Low byte: bits per sample; 0x100: floating point.
enum SAMPLE_FORMAT {
    SAMPLE_FORMAT_U8 = 8,
    SAMPLE_FORMAT_S16 = 16,
    SAMPLE_FORMAT_S24 = 24,
    SAMPLE_FORMAT_S32 = 32,
    SAMPLE_FORMAT_F32 = 0x120,
    SAMPLE_FORMAT_F64 = 0x140,
};

class VC_API WaveFile {
public:
    WaveFile();
    virtual ~WaveFile();
    // Copies would share the FILE and finalise a new file twice.
    WaveFile(const WaveFile&) = delete;
    WaveFile& operator=(const WaveFile&) = delete;

    // write false: read an existing file; write true: a new file (the default
    // profile, 44100 Hz 16-bit stereo, until SetupDone); write and update: an
    // existing file opened "rb+". An open file is closed (finalised) first.
    bool SetFilePath(const CString& path, bool write, bool update);
    bool SetFilePathUTF8(const char* path, bool write, bool update);

    // Writes the header from the profile. Refused (nothing written) for
    // channels outside 1 to 32, a sample rate of 0 or an unknown format.
    void SetupDone();
    void SetProfile(const WaveFile* other);

    void SetChannels(int channels) { m_nChannels = channels; }
    void SetSampleRate(int rate) { m_nSampleRate = rate; }
    void SetSampleFormat(SAMPLE_FORMAT format) { m_eFormat = format; }
    void SetChannelMask(unsigned int mask) { m_nChannelMask = mask; }
    int GetChannels() const { return m_nChannels; }
    int GetSampleRate() const { return m_nSampleRate; }
    SAMPLE_FORMAT GetSampleFormat() const { return m_eFormat; }
    unsigned int GetChannelMask() const { return m_nChannelMask; }
    int GetSampleSize() const { return m_nBits; }
    unsigned int GetTotalFrames() const { return m_nTotalFrames; }
    // Whole seconds: total frames / sample rate in integer arithmetic.
    double GetDuration() const { return m_dDuration; }
    unsigned int TimeToFrames(double seconds) const;

    // origin SEEK_SET: frame from the first; SEEK_CUR: from the current
    // frame; SEEK_END: from the total. False (nothing moved) outside 0 to the
    // total.
    bool Seek(int frame, int origin);

    // Frames read (cut to the frames left); the current frame advances by them.
    int ReadFrames(void* frames, int count);
    int ReadFrames(short* samples, int count);
    int ReadFrames(float* samples, int count);
    int ReadFrames(double* samples, int count);
    // One array per channel; 0 when channels differs from the file's.
    int ReadFrames(float** channelArrays, int channels, int count);

    void WriteRaw(const void* bytes, int size);
    void WriteFrames(const void* frames, int count);
    void WriteFrames(const unsigned char* samples, int count);
    void WriteFrames(const short* samples, int count);
    void WriteFrames(const int* samples, int count);
    void WriteFrames(const unsigned int* samples, int count);
    void WriteFrames(const unsigned char (*samples)[3], int count);
    void WriteFrames(const float* samples, int count);
    void WriteFrames(const double* samples, int count);

protected:
    bool OnSetFilePath(bool write, bool update);

private:
    bool SetFilePathW(const wchar_t* path, bool write, bool update);
    void CloseFile();
    int BlockAlign() const { return m_nBits / 8 * m_nChannels; }
    int CutFrames(int count) const;
    template <typename T>
    int ReadConverted(T* out, int count);
    template <typename T>
    void WriteConverted(const T* samples, int count);

    FILE* m_pFile;
    SAMPLE_FORMAT m_eFormat;
    int m_nChannels;
    int m_nSampleRate;
    int m_nBits;
    unsigned int m_nDataOffset;  // 0 until a header was read or written
    unsigned int m_nTotalFrames;
    unsigned int m_nCurrentFrame;
    double m_dDuration;
    bool m_bReading;
    bool m_bUpdating;
    unsigned int m_nChannelMask;
};
