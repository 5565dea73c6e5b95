/*
 * A base exception that carries a QString Message and converts it for std::exception::what(). Each
 * subclass inherits the constructors and differs only by type, so catch clauses choose by class. A
 * RegExSearchPatternException is also caught as a RegExException.
 */
#pragma once

#include <QString>
#include <exception>
#include <string>

// Base of every exception the program raises or catches: a message text, caught by class.
class RuntimeException : public std::exception {
public:
    RuntimeException() = default;
    explicit RuntimeException(const QString &message) : Message(message) {}
    ~RuntimeException() override = default;

    const char *what() const noexcept override;

    // Public, so it can be set after default construction.
    QString Message;

private:
    // Mutable so the const what() can store the converted text; the returned pointer stays valid
    // until the next what() call or destruction.
    mutable std::string pWhat;
};

// The run time's own failure kinds, named by gHandleException.
class NilObjectException : public RuntimeException { using RuntimeException::RuntimeException; };
class OutOfBoundsException : public RuntimeException { using RuntimeException::RuntimeException; };
class TypeMismatchException : public RuntimeException { using RuntimeException::RuntimeException; };
class IllegalCastException : public RuntimeException { using RuntimeException::RuntimeException; };
class KeyNotFoundException : public RuntimeException { using RuntimeException::RuntimeException; };
class OutOfMemoryException : public RuntimeException { using RuntimeException::RuntimeException; };
class StackOverflowException : public RuntimeException { using RuntimeException::RuntimeException; };
class UnsupportedFormatException : public RuntimeException { using RuntimeException::RuntimeException; };
class RegExException : public RuntimeException { using RuntimeException::RuntimeException; };
// Derives from RegExException, so a handler for RegExException catches it too.
class RegExSearchPatternException : public RegExException { using RegExException::RegExException; };
