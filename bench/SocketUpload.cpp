// Streams a file through the socket handler as a push does (pieces of 1,000,000 bytes) and prints
// the answer.   socket_upload URL FILE
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/http/SocketHandler.h"

int main(int argc, char** argv) {
    // The program name counts too, so two arguments make three. Wrong usage exits with 2, a failed
    // exchange with 1.
    if (argc != 3) {
        std::cerr << "usage: socket_upload URL FILE\n";
        return 2;
    }
    using namespace kelvane::http;
    SocketHandler handler;
    HttpRequest request;
    request.Method = "POST";
    request.Uri = argv[1];
    request.BodyKind = HttpBodyKind::Streamed;
    request.Headers.Add("Content-Type", "application/octet-stream");
    std::ifstream in(argv[2], std::ios::binary);
    std::vector<char> piece(1000000);
    try {
        auto exchange = handler.Start(request);
        // A short last read sets the stream's fail state but still leaves bytes in gcount(). A
        // file of 2,500,000 bytes gives pieces of 1,000,000, 1,000,000 and 500,000; the fourth
        // read yields 0 and ends the loop. When Write returns false, sending stops but the answer
        // is still read.
        while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
            if (!exchange->Write(std::string_view(piece.data(), static_cast<std::size_t>(in.gcount())))) break;
        exchange->Complete();
        std::cout << exchange->ReadHead().StatusCode << ' ';
        char buffer[256];
        for (std::size_t n; (n = exchange->ReadBody(buffer, sizeof buffer)) > 0;) std::cout.write(buffer, n);
        std::cout << '\n';
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}
